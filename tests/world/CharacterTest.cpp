// Physics objects and characters on real Bullet: the rotation mapping, walking, jumping,
// respawning and the crate's fall.
#include "WorldTestSupport.h"
#include "world/CharacterObject.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A world with the level's ground: a static box whose top is at y = -4.75.
class CharacterTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The world was given the character's ghost and controller as plain pointers, so it goes
    // first. Left to the member destructors the order would be the reverse, because character is
    // declared after physics.
    destroyWorldQuietly(physics);
    character.reset();
  }

  // The player as the level makes it, added to the world.
  CharacterObject* makePlayer(glm::vec3 describedAt = glm::vec3(0.0f),
                              btVector3 respawnPoint = btVector3(0, 0, 0)) {
    const GameObject description("Player", {}, describedAt, glm::vec3(0), glm::vec3(1));
    // The respawn point is passed apart from the description, so a test can make the two disagree
    // and see which one places the character.
    character = createCharacter(*physics, description, 1.0, 0.5, 0.25, 0.15, respawnPoint);
    // Group 1 with mask -1, which has every bit set, so the ghost's own mask excludes no group.
    // The action added next is what makes Bullet advance the controller in each simulation step;
    // without it the character would neither fall nor walk.
    world()->addCollisionObject(character->ghost, 1, -1);
    world()->addAction(character->controller);
    return character.get();
  }
  btDiscreteDynamicsWorld* world() const { return physics->dynamics(); }

  // Runs frames of physics and the character's step.
  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      // Physics goes first, so the character's step sees where this frame's simulation left the
      // ghost.
      physics->step(frameSeconds);
      character->step(frameSeconds);
    }
  }

  std::unique_ptr<PhysicsWorld> physics = makeWorldWithGround();
  std::unique_ptr<CharacterObject> character;
};

} // namespace

// Bullet's unrotated quaternion (x, y, z, w) = (0, 0, 0, 1) must come out as (0, 0, 1, 0). That is
// 180 degrees about z, and since cos 180 is -1, the first two diagonal entries of the model matrix
// become -1.
TEST_F(CharacterTest, UnrotatedBodyShowsAHalfTurnAboutZ) {
  auto* shape = physics->makeShape<btBoxShape>(btVector3(1, 1, 1));
  btRigidBody* body = physics->makeRigidBody(0.0, shape, placedAt(btVector3(0, 0, 0)));
  world()->addRigidBody(body);
  PhysicsObject object(GameObject("Block", {}), body);
  // The constructor stores the object in the body's user pointer, the way back from a Bullet body
  // to its game object.
  EXPECT_EQ(body->getUserPointer(), &object);
  object.step(frameSeconds);
  EXPECT_EQ(object.rotation.x, 0.0f);
  EXPECT_EQ(object.rotation.y, 0.0f);
  EXPECT_EQ(object.rotation.z, 1.0f);
  EXPECT_EQ(object.rotation.w, 0.0f);
  EXPECT_NEAR(object.modelMatrix[0][0], -1.0f, 1e-6f);
  EXPECT_NEAR(object.modelMatrix[1][1], -1.0f, 1e-6f);
}

TEST_F(CharacterTest, CrateFallsOntoTheGroundAndRests) {
  auto* crateShape = physics->makeShape<btBoxShape>(btVector3(2, 2, 2));
  btRigidBody* body = physics->makeRigidBody(0.5, crateShape, placedAt(btVector3(3, 0, 1.5)));
  world()->addRigidBody(body);
  // The description says y = 5 while the body starts at y = 0. The crate's position is expected to
  // follow the body.
  PhysicsObject crate(GameObject("Tarrowbox", {}, glm::vec3(3, 5, 1.5), glm::vec3(0), glm::vec3(2)),
                      body);
  // 240 frames of 1/60 s are four seconds, time for the crate to fall the 2.75 units to its
  // resting height and settle.
  for (int i = 0; i < 240; ++i) {
    physics->step(frameSeconds);
    crate.step(frameSeconds);
  }
  // Ground top at -4.75, crate half extent 2.
  EXPECT_NEAR(crate.position.y, -2.75f, 0.05f);
  EXPECT_NEAR(crate.position.x, 3.0f, 0.01f);
  EXPECT_LT(body->getLinearVelocity().length(), 0.01);
}

TEST_F(CharacterTest, FirstStepReportsTheRespawnPointWhereverTheDescriptionWas) {
  makePlayer(glm::vec3(7, 3, -2));
  character->step(frameSeconds);
  // No physics has run yet, so nothing has moved the ghost and the comparison can be exact.
  EXPECT_EQ(character->position, glm::vec3(0.0f));
  EXPECT_EQ(character->type, ObjectType::Character);
  EXPECT_EQ(character->ghost->getUserPointer(), character.get());

  // A second player of the same world, with a respawn point of its own, starts there.
  const std::unique_ptr<CharacterObject> first = std::move(character);
  makePlayer(glm::vec3(7, 3, -2), btVector3(2, 3, -1));
  character->step(frameSeconds);
  EXPECT_EQ(character->position, glm::vec3(2, 3, -1));
  // The first player is still held in `first`, since makePlayer overwrites `character`; the two
  // sets of pointers can therefore be compared.
  EXPECT_NE(character->ghost, first->ghost);
  EXPECT_NE(character->controller, first->controller);
}

TEST_F(CharacterTest, WalkingMovesAlongTheCharactersOwnAxesAndUpInputStops) {
  makePlayer();
  runFrames(60); // land on the ground
  const glm::vec3 landed = character->position;

  character->walk(btVector3(0, 0, -1)); // W: along -forward
  runFrames(30);
  const glm::vec3 walked = character->position;
  const glm::vec3 forward(character->forward.x(), character->forward.y(), character->forward.z());
  // The dot product measures only the distance covered against forward, so sideways or vertical
  // drift cannot pass for walking.
  EXPECT_GT(glm::dot(walked - landed, -forward), 1.0f);

  // With x and z zero this call also replaces the walk set before, so the character has to stop
  // where it is.
  character->walk(btVector3(0, 5, 0)); // only x and z count
  runFrames(30);
  EXPECT_NEAR(glm::distance(character->position, walked), 0.0f, 1e-3f);
}

TEST_F(CharacterTest, SecondJumpInTheAirDoesNothing) {
  makePlayer();
  CountingEffect effect;
  character->vfx.push_back(&effect);
  runFrames(60);
  // The first jump is only a fair test from the ground, so the test ends here if the character has
  // not landed.
  ASSERT_TRUE(character->controller->onGround());
  const float standing = character->position.y;
  character->jumpSpeed = 25;
  character->jump();
  runFrames(2);
  character->jump();
  // The effect fires for a jump that is carried out. Two calls and one trigger show that the
  // second, made two frames into the air, was refused.
  EXPECT_EQ(effect.triggers, 1);
  runFrames(10);
  EXPECT_GT(character->position.y, standing + 0.5f);
}

TEST_F(CharacterTest, FallingBelowFiftyOrRespawningGoesBackToTheRespawnPoint) {
  const btVector3 points[] = {btVector3(0, 0, 0), btVector3(2, 3, -1)};
  for (const btVector3& point : points) {
    makePlayer(glm::vec3(0.0f), point);
    // Starting at -49 leaves only a short fall to the limit, and x = 100 keeps the ground from
    // catching the character.
    character->controller->warp(btVector3(100, -49, 0)); // beside the ground, falling
    int frames = 0;
    bool respawned = false;
    // The loop ends at the first frame that finds the ghost on the respawn point. The bound of 600
    // frames, ten seconds, turns a missing respawn into a failure instead of a hang.
    while (frames++ < 600 && !respawned) {
      physics->step(frameSeconds);
      character->step(frameSeconds);
      respawned = character->ghost->getWorldTransform().getOrigin().distance(point) < 1e-6;
    }
    EXPECT_TRUE(respawned) << point.y();
    character->step(frameSeconds);
    EXPECT_EQ(character->position, glm::vec3(point.x(), point.y(), point.z()));

    character->controller->warp(btVector3(5, 1, 5));
    // respawn moves the ghost at once; no step is needed before the check.
    character->respawn();
    EXPECT_EQ(character->ghost->getWorldTransform().getOrigin(), point);
    // The next pass replaces `character`, so this one leaves the world first; otherwise the world
    // would go on using the ghost and controller of a player already replaced.
    world()->removeAction(character->controller);
    world()->removeCollisionObject(character->ghost);
  }
}

TEST_F(CharacterTest, RotateYawTurnsTheGhostAboutUp) {
  makePlayer();
  character->rotateYaw(0.5f);
  character->rotateYaw(0.25f);
  // Turns add up: 0.5 + 0.25 = 0.75, and the ghost must carry the sum, not just the last turn.
  EXPECT_FLOAT_EQ(character->yaw, 0.75f);
  const btQuaternion turned = character->ghost->getWorldTransform().getRotation();
  EXPECT_NEAR(turned.getAngle(), 0.75, 1e-6);
  // The angle alone does not tell the direction. A turn of -0.75 would also read as 0.75, but
  // about an axis pointing down.
  EXPECT_NEAR(turned.getAxis().y(), 1.0, 1e-6);
}
