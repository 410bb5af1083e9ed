// The physics world: one object that makes and owns every Bullet object of a level (shapes, rigid
// bodies, ghosts and character controllers) and releases them all when it goes, with the cleanup
// lines. Nothing else deletes a Bullet object.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class btBoxShape;
class btCollisionObject;
class btCollisionShape;
class btConvexShape;
class btDiscreteDynamicsWorld;
class btKinematicCharacterController;
class btPairCachingGhostObject;
class btRigidBody;
class btTransform;

class PhysicsWorld {
public:
  // A world (default configuration, dispatcher, dynamic AABB tree broadphase, sequential impulse
  // solver) with gravity (0, -10, 0).
  PhysicsWorld();
  // Writes the cleanup lines while it deletes the controllers, every collision object (with its
  // motion state), every shape, then the world and what it is built on.
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // The Bullet world, to add objects to and to read contacts from.
  btDiscreteDynamicsWorld* dynamics() const;

  // A shape the world keeps until it goes.
  template <typename Shape, typename... Arguments>
  Shape* makeShape(Arguments&&... arguments) {
    auto shape = std::make_unique<Shape>(std::forward<Arguments>(arguments)...);
    Shape* made = shape.get();
    keepShape(std::move(shape));
    return made;
  }
  // A box with no extent: bodies that must stop colliding (the held sword, a dead enemy) get it.
  btBoxShape* emptyBox() const { return emptyBox_; }

  // A rigid body at `start`; mass 0 makes it static. The caller adds it to the world; the world
  // deletes it, with its motion state, either way.
  btRigidBody* makeRigidBody(double mass, btCollisionShape* shape, const btTransform& start);
  // A ghost for a character, and the controller that moves it; the caller adds both.
  btPairCachingGhostObject* makeGhost();
  btKinematicCharacterController* makeController(btPairCachingGhostObject* ghost,
                                                 btConvexShape* shape, double stepHeight);

  // Advances the world by dt seconds in fixed 1/60 s sub-steps, at most 10: a longer frame loses
  // the simulated time beyond them.
  void step(float dt);

private:
  void keepShape(std::unique_ptr<btCollisionShape> shape);

  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::vector<std::unique_ptr<btCollisionShape>> shapes_;
  std::vector<std::unique_ptr<btCollisionObject>> objects_; // bodies and ghosts, in making order
  std::vector<std::unique_ptr<btKinematicCharacterController>> controllers_;
  btBoxShape* emptyBox_ = nullptr;
};
