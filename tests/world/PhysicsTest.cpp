// The physics world on real Bullet: gravity, the fixed sub-steps, rigid bodies, and the world's
// release of everything it made.
#include "WorldTestSupport.h"

#include "world/Physics.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The tests compare this log as a whole, including the space before each line break, so a changed
// or repeated line fails them.
const char* cleanupLines = "Starting Bullet Cleanup \nDestroying all Collision Objects \n"
                           "Destroying Collision Objects Succeeded \nDestroying Collision Shapes \n"
                           "Destroying Collision Shapes Succeeded \nBullet Cleanup Succeeded \n";

// A world for one test, released (with its log) at the end.
class PhysicsTest : public ::testing::Test {
protected:
  // This also runs after a test that has already reset `physics`, so the helper is then handed an
  // empty pointer.
  void TearDown() override { destroyWorldQuietly(physics); }
  btDiscreteDynamicsWorld* world() const { return physics->dynamics(); }

  std::unique_ptr<PhysicsWorld> physics = std::make_unique<PhysicsWorld>();
};

// A sphere that counts the living spheres of its kind.
class CountedSphere : public btSphereShape {
public:
  // Inside the body `alive` is the parameter, which hides the member, but both refer to the
  // caller's counter.
  CountedSphere(int& alive, btScalar radius) : btSphereShape(radius), alive(alive) { ++alive; }
  // The count stays right when a sphere is deleted through a pointer to its base class, because
  // Bullet's shapes have a virtual destructor.
  ~CountedSphere() override { --alive; }

private:
  int& alive;
};

// Counts the blocks Bullet takes from the heap and gives back while it lives: every Bullet object
// (shape, body, motion state, ghost, controller, and the world's own arrays) comes from there.
class BulletHeapCount {
public:
  // The counters are static because Bullet's hooks are plain function pointers that carry no
  // object. So there can be one count at a time, and it has to exist before the world whose blocks
  // it counts.
  BulletHeapCount() {
    taken = 0;
    given = 0;
    btAlignedAllocSetCustom(&take, &give);
  }
  // Null makes Bullet return to its default allocation functions. Blocks taken during the count
  // should be back by then, as later frees are not counted.
  ~BulletHeapCount() { btAlignedAllocSetCustom(nullptr, nullptr); }
  // A copy would remove the hooks when it was destroyed, while the first object was still
  // counting.
  BulletHeapCount(const BulletHeapCount&) = delete;
  BulletHeapCount& operator=(const BulletHeapCount&) = delete;

  // Blocks taken since the count began and not given back yet.
  static long held() { return taken - given; }
  // This total does not fall when blocks are given back, so it shows whether something was
  // allocated at all.
  static long takenSoFar() { return taken; }

private:
  static void* take(size_t size) {
    ++taken;
    return std::malloc(size);
  }
  static void give(void* block) {
    ++given;
    std::free(block);
  }
  static inline long taken = 0;
  static inline long given = 0;
};

} // namespace

TEST_F(PhysicsTest, GravityIsTenDownwards) {
  EXPECT_EQ(world()->getGravity(), btVector3(0, -10, 0));
}

TEST_F(PhysicsTest, FrameTimeIsSplitIntoFixedSubStepsOfAtMostTen) {
  struct Case {
    float dt;
    int subSteps;
  };
  // The sub-step is 1/60 second. Half a second would need 30 of them but is cut to 10, and 0.001
  // is too short for even one.
  const Case cases[] = {{1.0f / 30.0f, 2}, {0.5f, 10}, {1.0f / 60.0f, 1}, {0.001f, 0}};
  for (const auto& c : cases) {
    // A fresh world each time: the world carries the unsimulated rest of a frame over.
    destroyWorldQuietly(physics);
    physics = std::make_unique<PhysicsWorld>();
    int ticks = 0;
    // Bullet calls this once per sub-step. The lambda has to become a plain function pointer and
    // cannot capture, so the counter travels as the world's user info.
    world()->setInternalTickCallback(
        [](btDynamicsWorld* counted, btScalar) { ++*static_cast<int*>(counted->getWorldUserInfo()); },
        &ticks);
    physics->step(c.dt);
    EXPECT_EQ(ticks, c.subSteps) << c.dt;
  }
}

TEST_F(PhysicsTest, MassZeroMakesAStaticBodyWithoutInertia) {
  auto* shape = physics->makeShape<btBoxShape>(btVector3(1, 1, 1));
  btRigidBody* body = physics->makeRigidBody(0.0, shape, placedAt(btVector3(1, 2, 3)));
  world()->addRigidBody(body);
  EXPECT_TRUE(body->isStaticObject());
  EXPECT_EQ(body->getLocalInertia(), btVector3(0, 0, 0));
  EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
  // Half a second of gravity must leave the body exactly where it was placed.
  physics->step(0.5f);
  EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
}

TEST_F(PhysicsTest, DynamicBodyFallsOntoTheGroundAndRests) {
  auto* groundShape = physics->makeShape<btBoxShape>(btVector3(25, 0.125, 25));
  auto* crateShape = physics->makeShape<btBoxShape>(btVector3(1, 1, 1));
  world()->addRigidBody(physics->makeRigidBody(0.0, groundShape, placedAt(btVector3(0, -2, 0))));
  btRigidBody* crate = physics->makeRigidBody(5.0, crateShape, placedAt(btVector3(3, 4, 1.5)));
  world()->addRigidBody(crate);
  // Inertia above zero is what lets contacts turn the crate; the static body in the test above has
  // none.
  EXPECT_GT(crate->getLocalInertia().x(), 0.0);

  // The crate's underside drops from 3 to -1.875, which takes about one second at gravity 10. Five
  // seconds are simulated, so there is time left to come to rest.
  for (int frame = 0; frame < 300; ++frame) physics->step(1.0f / 60.0f);
  btTransform resting;
  // The position is read from the motion state, so this also shows that the simulation writes its
  // result there.
  crate->getMotionState()->getWorldTransform(resting);
  // Ground top at -1.875, crate half height 1.
  EXPECT_NEAR(resting.getOrigin().y(), -0.875, 0.05);
  EXPECT_NEAR(resting.getOrigin().x(), 3.0, 0.01);
  EXPECT_NEAR(crate->getLinearVelocity().length(), 0.0, 0.01);
}

TEST_F(PhysicsTest, ReleaseWritesTheCleanupLinesAndDeletesEveryShapeOnce) {
  int spheres = 0;
  auto* shared = physics->makeShape<CountedSphere>(spheres, 0.5);
  // No body uses this shape, so a release that found shapes only through the bodies would miss it.
  auto* unused = physics->makeShape<CountedSphere>(spheres, 2.0);
  ASSERT_NE(shared, unused);
  // Two bodies on one shape: the shape still goes once.
  world()->addRigidBody(physics->makeRigidBody(1.0, shared, placedAt(btVector3(0, 0, 0))));
  world()->addRigidBody(physics->makeRigidBody(0.0, shared, placedAt(btVector3(0, -3, 0))));
  physics->step(0.1f);
  EXPECT_EQ(spheres, 2);
  CaptureStdout();
  // The world is released here rather than in TearDown so that its log can be compared.
  physics.reset();
  EXPECT_EQ(GetCapturedStdout(), cleanupLines);
  // The count must end at exactly 0: a shape left behind keeps it above, and deleting the shared
  // one per body would take it below.
  EXPECT_EQ(spheres, 0);
}

TEST(PhysicsWorldRelease, GivesBackEverythingItMadeWhetherInTheWorldOrNot) {
  struct Case {
    const char* name;
    std::function<void(PhysicsWorld&)> make;
  };
  const Case cases[] = {
      {"nothing", [](PhysicsWorld&) {}},
      {"a falling body on a resting one",
       [](PhysicsWorld& physics) {
         auto* box = physics.makeShape<btBoxShape>(btVector3(1, 1, 1));
         btDiscreteDynamicsWorld* world = physics.dynamics();
         world->addRigidBody(physics.makeRigidBody(1.0, box, placedAt(btVector3(0, 2, 0))));
         world->addRigidBody(physics.makeRigidBody(0.0, box, placedAt(btVector3(0, 0, 0))));
       }},
      {"bodies never added to the world",
       [](PhysicsWorld& physics) {
         auto* box = physics.makeShape<btBoxShape>(btVector3(1, 1, 1));
         // The returned pointers are dropped on purpose: the world has to remember what it made
         // even when a body was not added to the simulation.
         physics.makeRigidBody(1.0, box, placedAt(btVector3(0, 2, 0)));
         physics.makeRigidBody(0.0, physics.emptyBox(), placedAt(btVector3(0, 0, 0)));
       }},
      {"a character in the world, on the ground",
       [](PhysicsWorld& physics) {
         auto* ground = physics.makeShape<btBoxShape>(btVector3(5, 0.25, 5));
         physics.dynamics()->addRigidBody(
             physics.makeRigidBody(0.0, ground, placedAt(btVector3(0, -1, 0))));
         auto* capsule = physics.makeShape<btCapsuleShape>(0.5, 1.0);
         btPairCachingGhostObject* ghost = physics.makeGhost();
         ghost->setCollisionShape(capsule);
         ghost->setWorldTransform(placedAt(btVector3(0, 0, 0)));
         btKinematicCharacterController* controller = physics.makeController(ghost, capsule, 0.25);
         // Group 1 with a mask of -1, which has every bit set, lets the ghost meet objects of any
         // group. The action added next is what makes the world step the controller.
         physics.dynamics()->addCollisionObject(ghost, 1, -1);
         physics.dynamics()->addAction(controller);
       }},
      {"a ghost and controller never added",
       [](PhysicsWorld& physics) {
         auto* capsule = physics.makeShape<btCapsuleShape>(0.5, 1.0);
         btPairCachingGhostObject* ghost = physics.makeGhost();
         ghost->setCollisionShape(capsule);
         // Neither the ghost nor the controller is registered with the simulation, so releasing
         // them cannot depend on walking its lists.
         physics.makeController(ghost, capsule, 0.25);
       }},
  };
  for (const Case& c : cases) {
    // Declared before the world, so the hooks are in place for its first allocation and stay until
    // after its last free.
    const BulletHeapCount count;
    auto physics = std::make_unique<PhysicsWorld>();
    // The blocks an empty world takes for itself are the baseline against which the case's own
    // objects are measured.
    const long emptyWorld = count.takenSoFar();
    c.make(*physics);
    // Stepping lets contacts and overlapping pairs form, so the memory Bullet takes for them
    // during simulation is part of the check too.
    for (int frame = 0; frame < 10; ++frame) physics->step(frameSeconds);
    EXPECT_GT(count.held(), 0) << c.name;
    if (std::string(c.name) != "nothing") {
      EXPECT_GT(count.takenSoFar(), emptyWorld) << c.name << ": made nothing on Bullet's heap";
    }
    CaptureStdout();
    physics.reset();
    EXPECT_EQ(GetCapturedStdout(), cleanupLines) << c.name;
    // A block still held here means that something the world made, or Bullet allocated while
    // stepping, was not freed.
    EXPECT_EQ(count.held(), 0) << c.name << ": blocks left on Bullet's heap";
  }
}

TEST(PhysicsWorldRelease, EachWorldHasAnEmptyBoxOfItsOwn) {
  auto first = std::make_unique<PhysicsWorld>();
  auto second = std::make_unique<PhysicsWorld>();
  ASSERT_NE(first->emptyBox(), nullptr);
  EXPECT_NE(first->emptyBox(), second->emptyBox());
  EXPECT_EQ(second->emptyBox()->getHalfExtentsWithoutMargin(), btVector3(0, 0, 0));

  // The first world goes; the second one's box still serves its bodies (AddressSanitizer sees a
  // box that went with the first).
  btRigidBody* held = second->makeRigidBody(0.5, second->emptyBox(), placedAt(btVector3(0, 5, 0)));
  second->dynamics()->addRigidBody(held);
  // The first world goes while the second still has a body on its box; a box shared between the
  // worlds would be gone from here on.
  destroyWorldQuietly(first);
  second->step(frameSeconds);
  // The body falls from 5 within one frame, so the second world still simulates it after the first
  // has been released.
  EXPECT_LT(held->getWorldTransform().getOrigin().y(), 5.0);
  EXPECT_EQ(held->getCollisionShape(), second->emptyBox());
  EXPECT_EQ(second->emptyBox()->getHalfExtentsWithoutMargin(), btVector3(0, 0, 0));
  destroyWorldQuietly(second);
}
