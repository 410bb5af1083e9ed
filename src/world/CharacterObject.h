// A game object moved by Bullet's kinematic character controller: a capsule-shaped ghost that
// walks, steps over small obstacles, jumps and falls.
#pragma once

#include "world/GameObject.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <memory>

class PhysicsWorld;
class Weapon;

class CharacterObject : public GameObject {
public:
  // A character from a description, on the given shape, with its ghost and controller made by
  // (and owned by) the physics world; it starts at its respawn point.
  CharacterObject(const GameObject& description, PhysicsWorld& physics, btConvexShape* shape,
                  double stepHeight, double walkSpeed, const btVector3& respawnPoint = btVector3(0, 0, 0));
  CharacterObject(const CharacterObject&) = delete;
  CharacterObject& operator=(const CharacterObject&) = delete;

  // Follows the ghost, respawns below -50, updates the weapon, ends jump effects on landing.
  void step(float dt) override;
  // Back to the respawn point.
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
  btPairCachingGhostObject* ghost = nullptr;            // the physics world's
  btKinematicCharacterController* controller = nullptr; // the physics world's
  Weapon* weapon = nullptr;                             // not owned
  double walkSpeed = 0.0; // walk step per physics sub-step for unit input
  double jumpSpeed = 40.0;
  float yaw = 0.0f;       // radians about the up axis
  btVector3 respawnPoint = btVector3(0, 0, 0); // where it comes back after a fall or a respawn
};

// A character on a new capsule (radius, then height) of the physics world, from the description.
std::unique_ptr<CharacterObject> createCharacter(PhysicsWorld& physics, const GameObject& description,
                                                 double height, double capsuleRadius, double stepHeight,
                                                 double walkSpeed,
                                                 const btVector3& respawnPoint = btVector3(0, 0, 0));
