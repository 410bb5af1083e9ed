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

class PhysicsObject;
class btCollisionShape;

// The player's sword: thrown along the owner's facing, it flies for a few seconds and comes back
// to the hand, hidden.
class BigRangedSword : public Weapon {
public:
  // The sword collides with `flightShape` while it flies and with `heldShape` (an empty box) in
  // the hand.
  BigRangedSword(const std::string& name, float minDamage, float maxDamage, PhysicsObject* object,
                 float throwSpeed, btCollisionShape* flightShape, btCollisionShape* heldShape);

  // Throws the sword from above the owner, unless it is already flying.
  void attack() override;
  // Flies the sword, and puts it back in the hand once the flight is over.
  void update(float dt) override;
  // The object the sword returns to.
  void setHand(GameObject* newHand) { hand = newHand; }
  // Whether the flight time has not run out yet.
  bool inFlight() const { return flightTimer < flightTime; }

  float throwSpeed = 0.0f;
  GameObject* hand = nullptr;             // not owned
  PhysicsObject* sword = nullptr;         // not owned; the same object as weaponObject
  btCollisionShape* flightShape = nullptr; // the physics world's
  btCollisionShape* heldShape = nullptr;   // the physics world's
  float flightTime = 3.0f;                 // seconds
  float flightTimer = 0.0f;                // seconds flown
  bool flying = false;
};
