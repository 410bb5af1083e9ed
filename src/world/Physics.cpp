// The physics world and everything it owns.
#include "world/Physics.h"

#include "log/LogSink.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

namespace {

// Builds a Bullet world on the parts it depends on, hands out plain pointers to the shapes,
// bodies, ghosts and controllers it makes, and keeps the owning pointers in its vectors. Making a
// body, ghost or controller does not put it into the simulation: the caller does that through
// dynamics(). step() advances the simulation, and the destructor takes everything apart, users
// before what they use. The pointers handed out are valid until then.
constexpr int maxSubSteps = 10;
constexpr btScalar fixedSubStepSeconds = 1.0 / 60.0;

} // namespace

// The world and what it is built on, in the order they are made.
struct PhysicsWorld::Parts {
  // The dispatcher points at the configuration and the world at all four parts above it, so the
  // order of declaration matters: members are destroyed in reverse.
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
};

PhysicsWorld::PhysicsWorld() : parts_(std::make_unique<Parts>()) {
  btDefaultCollisionConstructionInfo constructionInfo = {};
  constructionInfo.m_defaultMaxPersistentManifoldPoolSize = 4096;
  constructionInfo.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
  parts_->configuration = std::make_unique<btDefaultCollisionConfiguration>(constructionInfo);
  parts_->dispatcher = std::make_unique<btCollisionDispatcher>(parts_->configuration.get());
  parts_->broadphase = std::make_unique<btDbvtBroadphase>();
  parts_->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  parts_->world = std::make_unique<btDiscreteDynamicsWorld>(
      parts_->dispatcher.get(), parts_->broadphase.get(), parts_->solver.get(),
      parts_->configuration.get());
  parts_->world->setGravity(btVector3(0, -10, 0));
  // shapes_ owns the box like any other shape; emptyBox_ only points at it.
  emptyBox_ = makeShape<btBoxShape>(btVector3(0, 0, 0));
}

PhysicsWorld::~PhysicsWorld() {
  btDiscreteDynamicsWorld* world = parts_->world.get();
  logSink() << "Starting Bullet Cleanup \n" << "Destroying all Collision Objects \n";
  // The controllers move ghosts: they leave the world first.
  for (auto& controller : controllers_) world->removeAction(controller.get());
  controllers_.clear();
  // Counts down because each removal shortens the array: counting up would skip objects.
  for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
    world->removeCollisionObject(world->getCollisionObjectArray()[i]);
  }
  for (auto& object : objects_) {
    if (btRigidBody* body = btRigidBody::upcast(object.get()); body != nullptr) {
      // Bullet does not delete a body's motion state, and the body is where its pointer is kept,
      // so this must come before objects_.clear(). Ghosts fail the upcast and are passed over.
      delete body->getMotionState();
    }
  }
  objects_.clear();
  logSink() << "Destroying Collision Objects Succeeded \n" << "Destroying Collision Shapes \n";
  // Bodies and ghosts point at their shapes without owning them, so the shapes go after them.
  shapes_.clear();
  logSink() << "Destroying Collision Shapes Succeeded \n";
  // The world goes before what it is built on.
  parts_->world.reset();
  parts_->solver.reset();
  parts_->broadphase.reset();
  parts_->dispatcher.reset();
  parts_->configuration.reset();
  logSink() << "Bullet Cleanup Succeeded \n";
}

btDiscreteDynamicsWorld* PhysicsWorld::dynamics() const { return parts_->world.get(); }

void PhysicsWorld::keepShape(std::unique_ptr<btCollisionShape> shape) {
  shapes_.push_back(std::move(shape));
}

btRigidBody* PhysicsWorld::makeRigidBody(double mass, btCollisionShape* shape,
                                         const btTransform& start) {
  btVector3 localInertia(0, 0, 0);
  // With mass 0 the inertia stays zero, as a static body needs.
  if (mass != 0.0) shape->calculateLocalInertia(mass, localInertia);
  auto* motionState = new btDefaultMotionState(start);
  const btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, localInertia);
  auto body = std::make_unique<btRigidBody>(info);
  body->setWorldTransform(start);
  btRigidBody* made = body.get();
  objects_.push_back(std::move(body));
  return made;
}

btPairCachingGhostObject* PhysicsWorld::makeGhost() {
  auto ghost = std::make_unique<btPairCachingGhostObject>();
  btPairCachingGhostObject* made = ghost.get();
  objects_.push_back(std::move(ghost));
  return made;
}

btKinematicCharacterController* PhysicsWorld::makeController(btPairCachingGhostObject* ghost,
                                                             btConvexShape* shape,
                                                             double stepHeight) {
  controllers_.push_back(
      std::make_unique<btKinematicCharacterController>(ghost, shape, stepHeight, btVector3(0, 1, 0)));
  return controllers_.back().get();
}

void PhysicsWorld::step(float dt) {
  // A frame of 0.25 s asks for 15 sub-steps; 10 run, about 0.167 s, and the other 5 are dropped. A
  // remainder shorter than one sub-step is carried over to the next call.
  parts_->world->stepSimulation(dt, maxSubSteps, fixedSubStepSeconds);
}
