// A game object moved by Bullet's kinematic character controller: a capsule-shaped ghost that
// walks, steps over small obstacles, jumps and falls.
#pragma once

#include "world/GameObject.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

class Weapon;

class CharacterObject : public GameObject {
public:
  // A character from a description, on the given shape; it starts at the world origin.
  CharacterObject(const GameObject& description, btConvexShape* shape, double stepHeight,
                  double walkSpeed);
  CharacterObject(const CharacterObject&) = delete;
  CharacterObject& operator=(const CharacterObject&) = delete;
  ~CharacterObject() override;

  // Follows the ghost, respawns below -50, updates the weapon, ends jump effects on landing.
  void step(float dt) override;
  // Back to the world origin.
  void respawn();
  // Jumps when standing, starting the jump effects.
  void jump();
  // Uses the weapon, if any.
  void attack();
  // Walks by the sideways (x) and forward (z) input; y is ignored.
  void walk(const btVector3& input);
  // Spins the character; w is ignored.
  void setAngularVelocity(float x, float y, float z, float w);
  // Turns the heading by `delta` radians about the up axis.
  void rotateYaw(float delta);
  // Takes the weapon into this character's hands.
  void setWeapon(Weapon* newWeapon);

  btTransform ghostTransform;                           // the ghost's transform at the last step
  btPairCachingGhostObject* ghost = nullptr;            // deleted by the physics teardown
  btKinematicCharacterController* controller = nullptr; // owned
  Weapon* weapon = nullptr;                             // not owned
  double walkSpeed = 0.0; // walk step per physics sub-step for unit input
  double jumpSpeed = 40.0;
  float yaw = 0.0f;       // radians about the up axis
  // The capsule createCharacter made for this character, deleted with it; the world's shape
  // list does not hold it.
  btConvexShape* ownedShape = nullptr;
};

// A character with a new capsule (radius, then height) from the description.
CharacterObject* createCharacter(const GameObject& description, double height,
                                 double capsuleRadius, double stepHeight, double walkSpeed);
