// The scene's physics world.
#include "world/Physics.h"

#include "log/LogSink.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <unordered_set>

btAlignedObjectArray<btCollisionShape*> collisionShapes;

namespace {

// The empty box lives as long as the process: every world of the process shares it.
btBoxShape processEmptyBox(btVector3(0, 0, 0));


// The world and what it is built on; only the world itself is handed out.
struct PhysicsParts {
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
};
PhysicsParts parts;

constexpr int maxSubSteps = 10;
constexpr btScalar fixedSubStepSeconds = 1.0 / 60.0;

} // namespace

btBoxShape* emptyBoxShape = &processEmptyBox;

btDiscreteDynamicsWorld* createPhysicsWorld() {
  btDefaultCollisionConstructionInfo constructionInfo = {};
  constructionInfo.m_defaultMaxPersistentManifoldPoolSize = 4096;
  constructionInfo.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
  parts.configuration = std::make_unique<btDefaultCollisionConfiguration>(constructionInfo);
  parts.dispatcher = std::make_unique<btCollisionDispatcher>(parts.configuration.get());
  parts.broadphase = std::make_unique<btDbvtBroadphase>();
  parts.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  parts.world = std::make_unique<btDiscreteDynamicsWorld>(
      parts.dispatcher.get(), parts.broadphase.get(), parts.solver.get(), parts.configuration.get());
  parts.world->setGravity(btVector3(0, -10, 0));
  return parts.world.get();
}

btDiscreteDynamicsWorld* physicsWorld() { return parts.world.get(); }

btRigidBody* createRigidBody(double mass, btCollisionShape* shape, const btTransform& start) {
  btVector3 localInertia(0, 0, 0);
  if (mass != 0.0) shape->calculateLocalInertia(mass, localInertia);
  auto* motionState = new btDefaultMotionState(start);
  const btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, localInertia);
  auto* body = new btRigidBody(info);
  body->setWorldTransform(start);
  return body;
}

void stepPhysics(float dt) { parts.world->stepSimulation(dt, maxSubSteps, fixedSubStepSeconds); }

void destroyPhysicsWorld() {
  logSink() << "Starting Bullet Cleanup \n" << "Destroying all Collision Objects \n";
  btDiscreteDynamicsWorld* world = parts.world.get();
  for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = world->getCollisionObjectArray()[i];
    if (btRigidBody* body = btRigidBody::upcast(object); body && body->getMotionState()) {
      delete body->getMotionState();
    }
    world->removeCollisionObject(object);
    delete object;
  }
  logSink() << "Destroying Collision Objects Succeeded \n" << "Destroying Collision Shapes \n";

  // The empty box is listed like the others but is the process's: the next world uses it too.
  std::unordered_set<btCollisionShape*> deleted = {emptyBoxShape};
  for (int i = 0; i < collisionShapes.size(); ++i) {
    if (deleted.insert(collisionShapes[i]).second) delete collisionShapes[i];
    collisionShapes[i] = nullptr;
  }
  logSink() << "Destroying Collision Shapes Succeeded \n";

  // The world goes before what it is built on.
  parts.world.reset();
  parts.solver.reset();
  parts.broadphase.reset();
  parts.dispatcher.reset();
  parts.configuration.reset();
  collisionShapes.clear();
  logSink() << "Bullet Cleanup Succeeded \n";
}
