// The physics world on real Bullet: gravity, the fixed sub-steps, rigid bodies and the teardown.
#include "world/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A world for one test, torn down (with its log) at the end.
class PhysicsTest : public ::testing::Test {
protected:
  void SetUp() override { world = createPhysicsWorld(); }
  void TearDown() override {
    if (physicsWorld() == nullptr) return;
    CaptureStdout();
    destroyPhysicsWorld();
    GetCapturedStdout();
  }
  btDiscreteDynamicsWorld* world = nullptr;
};

btTransform at(const btVector3& origin) {
  btTransform transform;
  transform.setIdentity();
  transform.setOrigin(origin);
  return transform;
}

} // namespace

TEST_F(PhysicsTest, GravityIsTenDownwards) {
  EXPECT_EQ(world->getGravity(), btVector3(0, -10, 0));
  EXPECT_EQ(physicsWorld(), world);
}

TEST_F(PhysicsTest, FrameTimeIsSplitIntoFixedSubStepsOfAtMostTen) {
  struct Case {
    float dt;
    int subSteps;
  };
  const Case cases[] = {{1.0f / 30.0f, 2}, {0.5f, 10}, {1.0f / 60.0f, 1}, {0.001f, 0}};
  for (const auto& c : cases) {
    // A fresh world each time: the world carries the unsimulated rest of a frame over.
    CaptureStdout();
    destroyPhysicsWorld();
    GetCapturedStdout();
    world = createPhysicsWorld();
    int ticks = 0;
    world->setInternalTickCallback(
        [](btDynamicsWorld* counted, btScalar) { ++*static_cast<int*>(counted->getWorldUserInfo()); },
        &ticks);
    stepPhysics(c.dt);
    EXPECT_EQ(ticks, c.subSteps) << c.dt;
  }
}

TEST_F(PhysicsTest, MassZeroMakesAStaticBodyWithoutInertia) {
  auto* shape = new btBoxShape(btVector3(1, 1, 1));
  collisionShapes.push_back(shape);
  btRigidBody* body = createRigidBody(0.0, shape, at(btVector3(1, 2, 3)));
  world->addRigidBody(body);
  EXPECT_TRUE(body->isStaticObject());
  EXPECT_EQ(body->getLocalInertia(), btVector3(0, 0, 0));
  EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
  stepPhysics(0.5f);
  EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
}

TEST_F(PhysicsTest, DynamicBodyFallsOntoTheGroundAndRests) {
  auto* groundShape = new btBoxShape(btVector3(25, 0.125, 25));
  auto* crateShape = new btBoxShape(btVector3(1, 1, 1));
  collisionShapes.push_back(groundShape);
  collisionShapes.push_back(crateShape);
  world->addRigidBody(createRigidBody(0.0, groundShape, at(btVector3(0, -2, 0))));
  btRigidBody* crate = createRigidBody(5.0, crateShape, at(btVector3(3, 4, 1.5)));
  world->addRigidBody(crate);
  EXPECT_GT(crate->getLocalInertia().x(), 0.0);

  for (int frame = 0; frame < 300; ++frame) stepPhysics(1.0f / 60.0f);
  btTransform resting;
  crate->getMotionState()->getWorldTransform(resting);
  // Ground top at -1.875, crate half height 1.
  EXPECT_NEAR(resting.getOrigin().y(), -0.875, 0.05);
  EXPECT_NEAR(resting.getOrigin().x(), 3.0, 0.01);
  EXPECT_NEAR(crate->getLinearVelocity().length(), 0.0, 0.01);
}

TEST_F(PhysicsTest, TeardownWritesItsLinesAndDeletesSharedShapesOnce) {
  auto* shared = new btSphereShape(0.5);
  collisionShapes.push_back(shared);
  collisionShapes.push_back(shared); // listed twice: deleted once
  world->addRigidBody(createRigidBody(1.0, shared, at(btVector3(0, 0, 0))));
  world->addRigidBody(createRigidBody(0.0, shared, at(btVector3(0, -3, 0))));
  CaptureStdout();
  destroyPhysicsWorld();
  EXPECT_EQ(GetCapturedStdout(),
            "Starting Bullet Cleanup \nDestroying all Collision Objects \n"
            "Destroying Collision Objects Succeeded \nDestroying Collision Shapes \n"
            "Destroying Collision Shapes Succeeded \nBullet Cleanup Succeeded \n");
  EXPECT_EQ(physicsWorld(), nullptr);
  EXPECT_EQ(collisionShapes.size(), 0);
}

TEST_F(PhysicsTest, TheEmptyBoxOutlivesTheWorldThatListedIt) {
  collisionShapes.push_back(emptyBoxShape); // as the level lists it
  auto* held = createRigidBody(0.5, emptyBoxShape, at(btVector3(0, 0, 0)));
  world->addRigidBody(held);
  CaptureStdout();
  destroyPhysicsWorld();
  GetCapturedStdout();

  // The next world of the process, as a second level built in one run, takes the same box.
  world = createPhysicsWorld();
  ASSERT_NE(emptyBoxShape, nullptr);
  EXPECT_EQ(emptyBoxShape->getHalfExtentsWithoutMargin(), btVector3(0, 0, 0));
  auto* again = createRigidBody(0.5, emptyBoxShape, at(btVector3(0, 5, 0)));
  world->addRigidBody(again);
  stepPhysics(1.0f / 60.0f);
  EXPECT_LT(again->getWorldTransform().getOrigin().y(), 5.0);
  EXPECT_EQ(again->getCollisionShape(), emptyBoxShape);
}
