// Weapons: a name, a damage range and the scene object that represents the weapon.
#pragma once

#include <string>

class GameObject;
class CharacterObject;

class Weapon {
public:
  // A weapon with a scene object of its own, named after it.
  Weapon(const std::string& name, float minDamage, float maxDamage);
  // A weapon represented by an existing scene object.
  Weapon(const std::string& name, float minDamage, float maxDamage, GameObject* weaponObject);
  Weapon(const Weapon&) = delete;
  Weapon& operator=(const Weapon&) = delete;
  virtual ~Weapon();

  // Uses the weapon.
  virtual void attack();
  // One frame of the weapon's own behaviour.
  virtual void update(float dt);
  // A damage roll between the bounds.
  float randomDamage() const;

  std::string name;
  float minDamage = 0.0f;
  float maxDamage = 0.0f;
  GameObject* weaponObject = nullptr; // owned only when the weapon made it (ownsObject)
  CharacterObject* owner = nullptr;   // not owned; set when a character takes the weapon

private:
  bool ownsObject = false;
};
