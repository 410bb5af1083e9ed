// A game object whose transform follows a rigid body.
#include "world/PhysicsObject.h"

// Copies a body's transform into a game object: Bullet writes the motion state, step() reads it,
// and position and rotation follow. The setters and applyImpulse act on the body instead, so their
// effect shows only after the simulation and then step() have run.
PhysicsObject::PhysicsObject(const GameObject& description, btRigidBody* body) : body(body) {
  name = description.name;
  renderObjects = description.renderObjects;
  rotation = description.rotation;
  position = description.position;
  scale = description.scale;
  // A btTransform starts uninitialised; a body without a motion state keeps this identity.
  bodyTransform.setIdentity();
  if (body->getMotionState() != nullptr) body->getMotionState()->getWorldTransform(bodyTransform);
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), glm::quat(0, 0, 0, 0));
  // The body keeps this address, so the object must not move in memory while the body is in use.
  body->setUserPointer(this);
}

void PhysicsObject::step(float dt) {
  if (body->getMotionState() != nullptr) body->getMotionState()->getWorldTransform(bodyTransform);
  const btVector3& origin = bodyTransform.getOrigin();
  position = glm::vec3(static_cast<float>(origin.x()), static_cast<float>(origin.y()),
                       static_cast<float>(origin.z()));
  rotation = rotationFromBullet(bodyTransform.getRotation());
  lastDeltaTime = dt;
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), glm::quat(0, 0, 0, 0));
}

void PhysicsObject::setBodyOrigin(const btVector3& origin) {
  body->getWorldTransform().setOrigin(origin);
}

void PhysicsObject::setBodyRotation(const btQuaternion& rotation) {
  body->getWorldTransform().setRotation(rotation);
}

void PhysicsObject::applyImpulse(const btVector3& impulse) { body->applyCentralImpulse(impulse); }

glm::quat rotationFromBullet(const btQuaternion& q) {
  // A quarter turn about y, (0, 0.71, 0, 0.71), becomes w 0, x 0.71, y 0, z 0.71.
  return glm::quat(static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
                   static_cast<float>(q.w()));
}
