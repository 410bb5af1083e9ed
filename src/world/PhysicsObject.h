// A game object whose transform follows a rigid body.
#pragma once

#include "world/GameObject.h"

#include <btBulletDynamicsCommon.h>

class PhysicsObject : public GameObject {
public:
  // An object placed like the description, following `body`; the body points back at it.
  PhysicsObject(const GameObject& description, btRigidBody* body);

  // Takes the body's transform as a world transform: a physics object is always a root.
  void step(float dt) override;
  // Moves the body without changing its velocity.
  void setBodyOrigin(const btVector3& origin);
  // Turns the body.
  void setBodyRotation(const btQuaternion& rotation);
  // Pushes the body through its centre.
  void applyImpulse(const btVector3& impulse);

  btRigidBody* body = nullptr; // deleted by the physics teardown
  btTransform bodyTransform;   // the body's transform at the last step
};

// The rotation a physics object shows for a Bullet rotation: the components x, y, z, w are handed
// on as w, x, y, z, so an unrotated body shows a half turn about z. The level's models and camera
// are set up for this.
glm::quat rotationFromBullet(const btQuaternion& q);
