// What tests of the world's rules share: a physics world with the level's ground, and an effect
// that counts how it is used.
#pragma once

#include "world/GameObject.h"
#include "world/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

// One frame at 60 frames a second.
inline constexpr float frameSeconds = 1.0f / 60.0f;

// An effect that counts its triggers, standing in for the jump particles.
class CountingEffect : public GameObject {
public:
  void triggerVfx() override { ++triggers; }
  void step(float) override {}
  int triggers = 0;
};

// A physics world with the level's ground: a static box of the given half width whose top is at
// y = -4.75.
inline btDiscreteDynamicsWorld* createWorldWithGround(double halfWidth = 25) {
  btDiscreteDynamicsWorld* world = createPhysicsWorld();
  auto* groundShape = new btBoxShape(btVector3(halfWidth, 0.25, halfWidth));
  collisionShapes.push_back(groundShape);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(0, -5, 0));
  world->addRigidBody(createRigidBody(0.0, groundShape, start));
  return world;
}

// Tears the world down without its log lines.
inline void destroyWorldQuietly() {
  testing::internal::CaptureStdout();
  destroyPhysicsWorld();
  testing::internal::GetCapturedStdout();
}
