// Weapons.
#include "world/Weapon.h"

#include "log/LogSink.h"
#include "world/CharacterObject.h"
#include "world/GameObject.h"
#include "world/Particles.h"
#include "world/PhysicsObject.h"
#include "world/Randomness.h"

// The object made here belongs to the weapon: ownsObject has the destructor delete it.
Weapon::Weapon(const std::string& name, float minDamage, float maxDamage)
    : name(name), minDamage(minDamage), maxDamage(maxDamage),
      weaponObject(new GameObject(name, {})), ownsObject(true) {}

Weapon::Weapon(const std::string& name, float minDamage, float maxDamage, GameObject* weaponObject)
    : name(name), minDamage(minDamage), maxDamage(maxDamage), weaponObject(weaponObject) {}

Weapon::~Weapon() {
  if (ownsObject) delete weaponObject;
}

void Weapon::attack() { logSink() << "They attack.\n"; }

void Weapon::update(float /*dt*/) { logSink() << "[WARNING] You should not see this message.\n"; }

float Weapon::randomDamage() const { return randomDamageRoll(minDamage, maxDamage); }

BigRangedSword::BigRangedSword(const std::string& name, float minDamage, float maxDamage,
                               PhysicsObject* object, float throwSpeed,
                               btCollisionShape* flightShape, btCollisionShape* heldShape)
    : Weapon(name, minDamage, maxDamage, object), throwSpeed(throwSpeed), sword(object),
      flightShape(flightShape), heldShape(heldShape) {}

void BigRangedSword::attack() {
  // A second attack during a flight changes nothing. Once inFlight() turns false a new throw may
  // start, even if update() has not yet cleared `flying`.
  if (inFlight() && flying) return;
  sword->playVfx(0);
  sword->detachFromParent();
  sword->setVisible(true);
  const btTransform& from = owner->ghostTransform;
  sword->setBodyRotation(from.getRotation());
  btVector3 start = from.getOrigin();
  // The throw starts 1.5 above the owner's ghost origin: an origin at height 2 gives a start at
  // 3.5.
  start.setY(start.y() + 1.5);
  sword->setBodyOrigin(start);
  // While this is set, update() leaves a sword without a parent alone instead of putting it back
  // in the hand.
  flying = true;
  flightTimer = 0.0f;
  // The parked body keeps falling under gravity and keeps what the last flight left it; every
  // throw starts from rest, or each would fly faster and further than the one before.
  sword->body->setLinearVelocity(btVector3(0, 0, 0));
  sword->body->setAngularVelocity(btVector3(0, 0, 0));
  // The impulse has to follow the zeroed velocities, which would otherwise wipe it out. It points
  // against `forward`: (0, 0, 1) with a throwSpeed of 10 gives (0, 0, -10).
  sword->applyImpulse(-owner->forward * throwSpeed);
  sword->body->setCollisionShape(flightShape);
}

void BigRangedSword::update(float dt) {
  if (inFlight() && flying) {
    sword->step(dt);
    flightTimer += dt;
  }
  // The flight has ended since the last update: the sword is stepped once more, then gets its held
  // shape back.
  if (!inFlight() && flying) {
    sword->step(dt);
    flying = false;
    flightTimer = 0.0f;
    sword->body->setCollisionShape(heldShape);
  }
  // With `flying` just cleared above, a landed sword returns to the hand within the same update. A
  // sword that has no parent before its first throw is attached here too.
  if (!flying && sword->parent == nullptr) {
    sword->setBodyOrigin(btVector3(0, 0, 0));
    hand->addChild(sword);
    sword->setVisible(false);
  }
}
