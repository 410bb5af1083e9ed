// Weapons.
#include "world/Weapon.h"

#include "world/GameObject.h"
#include "world/Particles.h"

#include <iostream>

Weapon::Weapon(const std::string& name, float minDamage, float maxDamage)
    : name(name), minDamage(minDamage), maxDamage(maxDamage),
      weaponObject(new GameObject(name, {})), ownsObject(true) {}

Weapon::Weapon(const std::string& name, float minDamage, float maxDamage, GameObject* weaponObject)
    : name(name), minDamage(minDamage), maxDamage(maxDamage), weaponObject(weaponObject) {}

Weapon::~Weapon() {
  if (ownsObject) delete weaponObject;
}

void Weapon::attack() { std::cout << "They attack.\n"; }

void Weapon::update(float /*dt*/) { std::cout << "[WARNING] You should not see this message.\n"; }

float Weapon::randomDamage() const { return randomFloat(minDamage, maxDamage); }
