// The thrown sword, the combat rules and the player's health, on real Bullet.
#include "WorldTestSupport.h"

#include "world/Combat.h"
#include "world/Enemy.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/Weapon.h"

#include "render/RenderedObject.h"
#include "render/Scene.h"

#include <gtest/gtest.h>

#include <memory>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The level's player with its hand and sword, an enemy, and a ground to stand on.
class CombatTest : public ::testing::Test {
protected:
  void SetUp() override {
    CaptureStdout();
    btDiscreteDynamicsWorld* world = createWorldWithGround();

    character.reset(createCharacter(GameObject("Player", {}), 1.0, 0.5, 0.25, 0.15));
    world->addCollisionObject(character->ghost, 1, -1);
    world->addAction(character->controller);
    player = character.get();
    playerAttributes.health = playerAttributes.maxHealth;

    flightShape = std::make_unique<btBoxShape>(btVector3(3, 0.5, 1));
    btTransform at;
    at.setIdentity();
    btRigidBody* swordBody = createRigidBody(0.5, flightShape.get(), at);
    sword = std::make_unique<PhysicsObject>(GameObject("Sword", {&swordLook}), swordBody);
    sword->type = ObjectType::Weapon;
    swordBody->setCollisionShape(emptyBoxShape);
    hand = std::make_unique<GameObject>("Hand", std::vector<RenderedObject*>{}, glm::vec3(2.5, 0, 0),
                                        glm::vec3(0), glm::vec3(1));
    hand->addChild(sword.get());
    world->addRigidBody(swordBody);
    character->addChild(hand.get());
    bigSword = std::make_unique<BigRangedSword>("Big Sword", 1.3f, 2.5f, sword.get(), 10.0f,
                                                flightShape.get());
    bigSword->setHand(hand.get());
    character->setWeapon(bigSword.get());

    enemy.reset(createEnemy(GameObject("Pirate", {&enemyLook}), 1.0, 1.0, 0.25, 0.6));
    GetCapturedStdout();
  }
  void TearDown() override {
    destroyWorldQuietly();
    delete enemy->ghost; // never added to the world here
    enemy.reset();
    character.reset();
    player = nullptr;
  }

  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      stepPhysics(frameSeconds);
      character->step(frameSeconds);
    }
  }

  RenderedObject swordLook = {};
  RenderedObject enemyLook = {};
  std::unique_ptr<CharacterObject> character;
  std::unique_ptr<btBoxShape> flightShape;
  std::unique_ptr<PhysicsObject> sword;
  std::unique_ptr<GameObject> hand;
  std::unique_ptr<BigRangedSword> bigSword;
  std::unique_ptr<Enemy> enemy;
  ParticleSystem sparks{glm::vec3(0.0f), glm::vec3(-5.3f), glm::vec3(5.3f),
                        glm::vec4(0.8f, 0.1f, 0.1f, 1.0f), 1.0f, 0.3f, 50};
};

} // namespace

TEST_F(CombatTest, ThrowLaunchesFromAboveTheOwnerAlongMinusForward) {
  character->step(frameSeconds); // the player stands at the origin facing +z
  ASSERT_NEAR(character->forward.z(), 1.0, 1e-6);
  CaptureStdout();
  character->attack();
  EXPECT_EQ(GetCapturedStdout(), "[WARNING] GameObject Sword does not have a VFX at index: 0!\n");
  EXPECT_TRUE(bigSword->flying);
  EXPECT_EQ(sword->parent, nullptr);
  EXPECT_TRUE(swordLook.visible);
  EXPECT_EQ(sword->body->getWorldTransform().getOrigin(), btVector3(0, 1.5, 0));
  EXPECT_EQ(sword->body->getCollisionShape(), flightShape.get());
  // An impulse of length 10 along -z on a body of mass 0.5.
  const btVector3 velocity = sword->body->getLinearVelocity();
  EXPECT_NEAR(velocity.z(), -20.0, 1e-9);
  EXPECT_NEAR(velocity.x(), 0.0, 1e-9);
  EXPECT_NEAR(velocity.y(), 0.0, 1e-9);
}

TEST_F(CombatTest, SecondPressDuringAFlightDoesNotThrowAndTheSwordComesBackHiddenForTheNextThrow) {
  CaptureStdout();
  character->attack();
  runFrames(60); // one second later
  character->attack();
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(log, "[WARNING] GameObject Sword does not have a VFX at index: 0!\n"); // one throw
  EXPECT_NEAR(bigSword->flightTimer, 1.0f, 1e-4f);

  runFrames(121); // past three seconds of flight
  EXPECT_FALSE(bigSword->flying);
  EXPECT_EQ(sword->parent, hand.get());
  EXPECT_FALSE(swordLook.visible);
  EXPECT_EQ(sword->body->getWorldTransform().getOrigin(), btVector3(0, 0, 0));
  EXPECT_EQ(sword->body->getCollisionShape(), emptyBoxShape);

  runFrames(60); // parked in the hand for a second
  CaptureStdout();
  character->attack(); // throws again, as fast as the first time
  EXPECT_FALSE(GetCapturedStdout().empty());
  EXPECT_TRUE(bigSword->flying);
  const btVector3 velocity = sword->body->getLinearVelocity();
  EXPECT_NEAR(velocity.length(), 20.0, 1e-9);
  EXPECT_NEAR((-velocity.normalized()).dot(character->forward), 1.0, 1e-9);
  EXPECT_EQ(sword->body->getAngularVelocity(), btVector3(0, 0, 0));
}

TEST_F(CombatTest, CollisionRulesForEveryPair) {
  GameObject plain;
  sparks.stop();
  enemy->attributes->health = 100;

  EXPECT_EQ(handleCollision(nullptr, enemy.get(), nullptr, true, &sparks, nullptr), 0);
  EXPECT_EQ(handleCollision(sword.get(), nullptr, nullptr, true, &sparks, nullptr), 0);
  EXPECT_EQ(handleCollision(&plain, sword.get(), nullptr, true, &sparks, nullptr), 0);

  // Sword first: damage 1 or 2 and a burst of sparks at the enemy.
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, &sparks, nullptr), 1);
  const int afterFirst = enemy->attributes->health;
  EXPECT_TRUE(afterFirst == 98 || afterFirst == 99) << afterFirst;
  EXPECT_EQ(sparks.emitterPosition, enemy->getWorldPosition());
  sparks.update(glm::vec4(0, 0, 10, 1), glm::mat4(1.0f), 0.0f);
  EXPECT_EQ(sparks.aliveCount, 50);

  // Enemy first: the swapped evaluation deals the damage, without sparks.
  sparks.stop();
  EXPECT_EQ(handleCollision(enemy.get(), sword.get(), nullptr, true, &sparks, nullptr), 1);
  EXPECT_LT(enemy->attributes->health, afterFirst);
  sparks.update(glm::vec4(0, 0, 10, 1), glm::mat4(1.0f), 0.0f);
  EXPECT_EQ(sparks.aliveCount, 0);

  // Enemy touching the player, either way round: 5 health each.
  EXPECT_EQ(handleCollision(enemy.get(), character.get(), nullptr, true, nullptr, nullptr), 0);
  EXPECT_EQ(handleCollision(character.get(), enemy.get(), nullptr, true, nullptr, nullptr), 0);
  EXPECT_EQ(playerAttributes.health, 90);

  // A killing hit hides the enemy; a hit on the dead enemy still counts as a hit.
  enemy->attributes->health = 1;
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, nullptr, nullptr), 2);
  EXPECT_FALSE(enemy->isVisible());
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, nullptr, nullptr), 1);
  EXPECT_LE(enemy->attributes->health, 0);
}

TEST_F(CombatTest, EveryHitDealsOneOrTwo) {
  enemy->attributes->health = 100000;
  int ones = 0, twos = 0;
  for (int i = 0; i < 400; ++i) {
    const int before = enemy->attributes->health;
    handleCollision(sword.get(), enemy.get(), nullptr, false, nullptr, nullptr);
    const int dealt = before - enemy->attributes->health;
    ASSERT_TRUE(dealt == 1 || dealt == 2) << dealt;
    (dealt == 1 ? ones : twos) += 1;
  }
  EXPECT_GT(ones, 0);
  EXPECT_GT(twos, 0);
}

TEST_F(CombatTest, PlayerWithoutHealthRespawnsWithFullHealth) {
  character->controller->warp(btVector3(5, 0, 5));
  playerAttributes.health = 3;
  handleCollision(enemy.get(), character.get(), nullptr, false, nullptr, nullptr);
  EXPECT_EQ(playerAttributes.health, -2);
  applyPlayerHealthRule();
  EXPECT_EQ(playerAttributes.health, 100);
  EXPECT_EQ(character->ghost->getWorldTransform().getOrigin(), btVector3(0, 0, 0));

  playerAttributes.health = 250; // above the maximum: clamped, no respawn
  character->controller->warp(btVector3(5, 0, 5));
  applyPlayerHealthRule();
  EXPECT_EQ(playerAttributes.health, 100);
  EXPECT_EQ(character->ghost->getWorldTransform().getOrigin(), btVector3(5, 0, 5));
}

TEST_F(CombatTest, ContactScanHurtsTheEnemyTheSwordTouches) {
  physicsWorld()->addCollisionObject(enemy->ghost, 32, -1);
  physicsWorld()->addAction(enemy->controller);
  enemy->controller->warp(btVector3(0, -3, -6)); // in the sword's path
  runFrames(30);
  character->attack();
  ContactScene scene = {};
  scene.enemy = enemy.get();
  Scene picture = {}; // where a kill would show the win picture
  scene.picture = &picture;
  bool hit = false;
  for (int frame = 0; frame < 120 && !hit; ++frame) {
    runFrames(1);
    scanContacts(&sparks, frameSeconds, scene);
    hit = enemy->attributes->health < 100;
  }
  EXPECT_TRUE(hit);
  // The fixture deletes the enemy's ghost itself.
  physicsWorld()->removeAction(enemy->controller);
  physicsWorld()->removeCollisionObject(enemy->ghost);
}
