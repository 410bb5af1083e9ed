// Characters moved by the kinematic character controller.
#include "world/CharacterObject.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

#include "world/ParticleObject.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Particles.h"
#include "world/Weapon.h"

#include <cmath>

// Ties a game object to a Bullet character controller and its ghost. Commands such as walk, jump
// and rotateYaw act on the controller or the ghost, the physics moves the ghost, and step copies
// the ghost's transform into position and rotation. Until step runs, the object still holds the
// place of the step before. The contact scan gets from a ghost back to its character through the
// user pointer set here.
CharacterObject::CharacterObject(const GameObject& description, PhysicsWorld& physics,
                                 btConvexShape* shape, double stepHeight, double walkSpeed,
                                 const btVector3& respawnPoint)
    : walkSpeed(walkSpeed), respawnPoint(respawnPoint) {
  name = description.name;
  renderObjects = description.renderObjects;
  rotation = description.rotation;
  position = description.position;
  scale = description.scale;
  type = ObjectType::Character;

  ghost = physics.makeGhost();
  ghostTransform.setIdentity();
  ghostTransform.setOrigin(btVector3(position.x, position.y, position.z));
  ghost->setWorldTransform(ghostTransform);
  ghost->setCollisionShape(shape);
  ghost->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                           btCollisionObject::CF_CHARACTER_OBJECT);
  controller = physics.makeController(ghost, shape, stepHeight);
  // Replaces the origin set above with the respawn point, which for an Enemy is (0, 0, 0), as its
  // constructor passes none.
  respawn();
  controller->setUseGhostSweepTest(false);
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), glm::quat(0, 0, 0, 0));
  ghost->setUserPointer(this);
}

void CharacterObject::step(float dt) {
  ghostTransform = ghost->getWorldTransform();
  const btVector3& origin = ghostTransform.getOrigin();
  position = glm::vec3(static_cast<float>(origin.x()), static_cast<float>(origin.y()),
                       static_cast<float>(origin.z()));
  rotation = rotationFromBullet(ghostTransform.getRotation());
  // position was read before the warp, so the respawn point reaches it only at the next step.
  if (position.y < -50.0f) respawn();
  if (weapon != nullptr) weapon->update(dt);
  if (controller->onGround()) {
    for (GameObject* effect : vfx) {
      if (auto* particles = dynamic_cast<ParticleObject*>(effect)) particles->system->emitting = false;
    }
  }
  lastDeltaTime = dt;
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), glm::quat(0, 0, 0, 0));
}

void CharacterObject::respawn() { controller->warp(respawnPoint); }

void CharacterObject::jump() {
  if (!controller->onGround()) return;
  // Bullet takes the vector's length as the jump speed and its direction as the jump axis.
  controller->jump(up * jumpSpeed);
  for (GameObject* effect : vfx) effect->triggerVfx();
}

void CharacterObject::attack() {
  if (weapon != nullptr) weapon->attack();
}

void CharacterObject::walk(const btVector3& input) {
  btVector3 direction(0, 0, 0);
  if (std::abs(input.x()) > 0) direction += -right * input.x();
  if (std::abs(input.z()) > 0) direction += forward * input.z();
  // The controller keeps this direction until the next call, so a walk with zero input is what
  // stops the character. Input is not normalised: 2 walks twice as far as 1.
  controller->setWalkDirection(direction * walkSpeed);
}

void CharacterObject::setAngularVelocity(float x, float y, float z, float /*w*/) {
  controller->setAngularVelocity(btVector3(x, y, z));
  // This is a whole step, so the weapon is also updated again with the last time step.
  step(lastDeltaTime);
}

void CharacterObject::rotateYaw(float delta) {
  yaw += delta;
  // The rotation is set from the running total, not added to the ghost's own: yaw 0.50 turned by
  // 0.01 gives 0.51.
  ghost->getWorldTransform().setRotation(btQuaternion(yaw, 0, 0));
}

void CharacterObject::setWeapon(Weapon* newWeapon) {
  weapon = newWeapon;
  newWeapon->owner = this;
}

std::unique_ptr<CharacterObject> createCharacter(PhysicsWorld& physics, const GameObject& description,
                                                 double height, double capsuleRadius, double stepHeight,
                                                 double walkSpeed, const btVector3& respawnPoint) {
  // Bullet's height is the distance between the two cap centres, so height 2 with radius 0.5
  // stands 3 tall.
  auto* capsule = physics.makeShape<btCapsuleShape>(capsuleRadius, height);
  return std::make_unique<CharacterObject>(description, physics, capsule, stepHeight, walkSpeed,
                                           respawnPoint);
}
