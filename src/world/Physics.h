// The scene's physics world: its creation, the rigid-body factory, the per-frame step, the shared
// collision-shape list and the teardown.
//
// Bullet's types are only named here: the files that use them include Bullet themselves, so
// that the game's entry, which only creates, steps and destroys the world, compiles without it.
#pragma once

template <typename T>
class btAlignedObjectArray;
class btBoxShape;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btTransform;

// Shapes the scene hands over to the teardown, which owns and deletes them; an entry listed twice
// is deleted once, and the empty box, listed too, is left to the process.
extern btAlignedObjectArray<btCollisionShape*> collisionShapes;

// A box with no extent: bodies that must stop colliding (the held sword, a dead enemy) get it.
// Owned by the process, in static storage: it exists before main and outlives every world.
extern btBoxShape* emptyBoxShape;

// Builds the world (default configuration, dispatcher, dynamic AABB tree broadphase, sequential
// impulse solver) with gravity (0, -10, 0). There is one world per process.
btDiscreteDynamicsWorld* createPhysicsWorld();

// The world createPhysicsWorld made, or null before it and after destroyPhysicsWorld.
btDiscreteDynamicsWorld* physicsWorld();

// A rigid body at `start`; mass 0 makes it static. The caller adds it to the world.
btRigidBody* createRigidBody(double mass, btCollisionShape* shape, const btTransform& start);

// Advances the world by dt seconds in fixed 1/60 s sub-steps, at most 10: a longer frame loses
// the simulated time beyond them.
void stepPhysics(float dt);

// Deletes every collision object of the world (with its motion state), every listed shape once,
// and the world, writing the cleanup lines.
void destroyPhysicsWorld();
