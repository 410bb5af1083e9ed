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
    // Building the objects may print. That output is swallowed here and dropped at the end of
    // SetUp, because GoogleTest allows one stdout capture at a time and the tests start their own.
    CaptureStdout();
    btDiscreteDynamicsWorld* world = physics->dynamics();

    character = createCharacter(*physics, GameObject("Player", {}), 1.0, 0.5, 0.25, 0.15);
    world->addCollisionObject(character->ghost, 1, -1);
    world->addAction(character->controller);
    // The health rule and the collision rules reach the player through shared globals, not through
    // arguments. The health is set anew because an earlier test may have left it lowered.
    player = character.get();
    playerAttributes.health = playerAttributes.maxHealth;

    flightShape = physics->makeShape<btBoxShape>(btVector3(3, 0.5, 1));
    btRigidBody* swordBody = physics->makeRigidBody(0.5, flightShape, placedAt(btVector3(0, 0, 0)));
    sword = std::make_unique<PhysicsObject>(GameObject("Sword", {&swordLook}), swordBody);
    sword->type = ObjectType::Weapon;
    // In the hand the sword carries the empty box; the flight shape is put on for a throw and
    // taken off again on return. The swap comes before the body joins the world, so the sword
    // starts in its resting state.
    swordBody->setCollisionShape(physics->emptyBox());
    hand = std::make_unique<GameObject>("Hand", std::vector<SceneObject*>{}, glm::vec3(2.5, 0, 0),
                                        glm::vec3(0), glm::vec3(1));
    hand->addChild(sword.get());
    world->addRigidBody(swordBody);
    character->addChild(hand.get());
    bigSword = std::make_unique<BigRangedSword>("Big Sword", 1.3f, 2.5f, sword.get(), 10.0f,
                                                flightShape, physics->emptyBox());
    bigSword->setHand(hand.get());
    character->setWeapon(bigSword.get());

    // The enemy is not in the physics world yet. Tests that call handleCollision directly do not
    // need it there; the contact scans do, and use addToWorld.
    enemy = createEnemy(*physics, GameObject("Pirate", {&enemyLook}), 1.0, 1.0, 0.25, 0.6);
    GetCapturedStdout();
  }
  void TearDown() override {
    // The world goes before the enemy and the character whose ghosts and controllers it may still
    // refer to. The global player pointer is cleared last, so that it does not outlive its
    // character into the next test.
    destroyWorldQuietly(physics);
    enemy.reset();
    character.reset();
    player = nullptr;
  }

  // Only physics and the player are stepped. A test that wants an enemy's own step has to call it
  // itself.
  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      physics->step(frameSeconds);
      character->step(frameSeconds);
    }
  }

  // Puts an enemy into the world at `at`.
  void addToWorld(Enemy& added, const btVector3& at) {
    // Enemies sit in group 32, apart from the player's group 1, again with every mask bit set.
    physics->dynamics()->addCollisionObject(added.ghost, 32, -1);
    physics->dynamics()->addAction(added.controller);
    added.controller->warp(at);
  }

  std::unique_ptr<PhysicsWorld> physics = makeWorldWithGround();
  // Game objects keep pointers to these looks, so the looks are declared before them and destroyed
  // after them.
  RenderedObject swordLook = {};
  RenderedObject enemyLook = {};
  RenderedObject bruteLook = {}; // a second enemy's, for the tests that make one
  std::unique_ptr<CharacterObject> character;
  btBoxShape* flightShape = nullptr;
  std::unique_ptr<PhysicsObject> sword;
  std::unique_ptr<GameObject> hand;
  std::unique_ptr<BigRangedSword> bigSword;
  std::unique_ptr<Enemy> enemy;
  ParticleSystem sparks{glm::vec3(0.0f), glm::vec3(-5.3f), glm::vec3(5.3f),
                        glm::vec4(0.8f, 0.1f, 0.1f, 1.0f), 1.0f, 0.3f, 50};
};

} // namespace

TEST_F(CombatTest, ThrowLaunchesFromAboveTheOwnerAlongMinusForward) {
  // One step brings forward up to date before the throw uses it. No physics has run, so the player
  // is still exactly at the origin.
  character->step(frameSeconds); // the player stands at the origin facing +z
  ASSERT_NEAR(character->forward.z(), 1.0, 1e-6);
  CaptureStdout();
  character->attack();
  // The fixture's sword has no effects, so each throw prints this warning once. The next test uses
  // it to count throws.
  EXPECT_EQ(GetCapturedStdout(), "[WARNING] GameObject Sword does not have a VFX at index: 0!\n");
  EXPECT_TRUE(bigSword->flying);
  // The sword leaves the hand for the flight, so its body places it and not its parent.
  EXPECT_EQ(sword->parent, nullptr);
  EXPECT_TRUE(swordLook.visible);
  EXPECT_EQ(sword->body->getWorldTransform().getOrigin(), btVector3(0, 1.5, 0));
  EXPECT_EQ(sword->body->getCollisionShape(), flightShape);
  // An impulse of length 10 along -z on a body of mass 0.5.
  const btVector3 velocity = sword->body->getLinearVelocity();
  // Impulse over mass gives 10 / 0.5 = 20, negative because the player faces +z. Gravity has had
  // no step to act in, so y is still zero.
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
  // 60 frames of 1/60 s make 1.0, so the refused second press did not restart the timer either.
  EXPECT_NEAR(bigSword->flightTimer, 1.0f, 1e-4f);

  // 60 + 121 = 181 frames, one more than the 180 of three seconds, which leaves room for rounding
  // in the summed timer.
  runFrames(121); // past three seconds of flight
  EXPECT_FALSE(bigSword->flying);
  EXPECT_EQ(sword->parent, hand.get());
  EXPECT_FALSE(swordLook.visible);
  // The return undoes the whole throw: parent, visibility, place and shape. If any of them stayed
  // as in flight, the sword would go on colliding or show in the hand.
  EXPECT_EQ(sword->body->getWorldTransform().getOrigin(), btVector3(0, 0, 0));
  EXPECT_EQ(sword->body->getCollisionShape(), physics->emptyBox());

  // The body stays in the world while parked, so speed could build up unseen. The wait gives it
  // the chance to.
  runFrames(60); // parked in the hand for a second
  CaptureStdout();
  character->attack(); // throws again, as fast as the first time
  EXPECT_FALSE(GetCapturedStdout().empty());
  EXPECT_TRUE(bigSword->flying);
  const btVector3 velocity = sword->body->getLinearVelocity();
  // Exactly 20 again means that the new impulse met a body at rest; leftover velocity would add to
  // it. The spin is checked for the same reason.
  EXPECT_NEAR(velocity.length(), 20.0, 1e-9);
  EXPECT_NEAR((-velocity.normalized()).dot(character->forward), 1.0, 1e-9);
  EXPECT_EQ(sword->body->getAngularVelocity(), btVector3(0, 0, 0));
}

TEST_F(CombatTest, CollisionRulesForEveryPair) {
  GameObject plain;
  sparks.stop();
  enemy->attributes->health = 100;

  // A missing object on either side gives 0, and so does a sword against an object that is no
  // enemy. The missing world in the third argument must be tolerated as well.
  EXPECT_EQ(handleCollision(nullptr, enemy.get(), nullptr, true, &sparks, nullptr), 0);
  EXPECT_EQ(handleCollision(sword.get(), nullptr, nullptr, true, &sparks, nullptr), 0);
  EXPECT_EQ(handleCollision(&plain, sword.get(), nullptr, true, &sparks, nullptr), 0);

  // Sword first: damage 1 or 2 and a burst of sparks at the enemy.
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, &sparks, nullptr), 1);
  const int afterFirst = enemy->attributes->health;
  // The damage is random, so both results are accepted: 100 - 2 = 98 or 100 - 1 = 99.
  EXPECT_TRUE(afterFirst == 98 || afterFirst == 99) << afterFirst;
  EXPECT_EQ(sparks.emitterPosition, enemy->getWorldPosition());
  // aliveCount is read after an update. One of zero seconds brings it up to date without ageing
  // the burst of 50.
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
  // Two contacts at 5 each: 100 - 5 - 5 = 90. Both return 0, because touching the player is not a
  // hit by the sword.
  EXPECT_EQ(playerAttributes.health, 90);

  // A killing hit hides the enemy; a hit on the dead enemy still counts as a hit.
  enemy->attributes->health = 1;
  // The results differ so that kills can be counted: 2 for the hit that takes the last health, 1
  // for any other. The dead enemy struck again gives 1, so it is not counted twice.
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, nullptr, nullptr), 2);
  EXPECT_FALSE(enemy->isVisible());
  EXPECT_EQ(handleCollision(sword.get(), enemy.get(), nullptr, true, nullptr, nullptr), 1);
  EXPECT_LE(enemy->attributes->health, 0);
}

TEST_F(CombatTest, EveryHitDealsOneOrTwo) {
  // 400 hits cost at most 800 health, so the enemy stays alive throughout and every pass takes the
  // same path.
  enemy->attributes->health = 100000;
  int ones = 0, twos = 0;
  for (int i = 0; i < 400; ++i) {
    const int before = enemy->attributes->health;
    handleCollision(sword.get(), enemy.get(), nullptr, false, nullptr, nullptr);
    const int dealt = before - enemy->attributes->health;
    ASSERT_TRUE(dealt == 1 || dealt == 2) << dealt;
    (dealt == 1 ? ones : twos) += 1;
  }
  // With both amounts about equally likely, 400 hits without one of them are practically
  // impossible, so the random draw does not make this check flaky.
  EXPECT_GT(ones, 0);
  EXPECT_GT(twos, 0);
}

TEST_F(CombatTest, PlayerWithoutHealthRespawnsWithFullHealth) {
  character->controller->warp(btVector3(5, 0, 5));
  playerAttributes.health = 3;
  handleCollision(enemy.get(), character.get(), nullptr, false, nullptr, nullptr);
  // The contact only subtracts, 3 - 5 = -2, and may go below zero. Respawn and refill are left to
  // applyPlayerHealthRule, which has to run afterwards.
  EXPECT_EQ(playerAttributes.health, -2);
  applyPlayerHealthRule();
  EXPECT_EQ(playerAttributes.health, 100);
  EXPECT_EQ(character->ghost->getWorldTransform().getOrigin(), btVector3(0, 0, 0));

  playerAttributes.health = 250; // above the maximum: clamped, no respawn
  character->controller->warp(btVector3(5, 0, 5));
  applyPlayerHealthRule();
  EXPECT_EQ(playerAttributes.health, 100);
  // The player was moved away first, so staying at (5, 0, 5) proves that clamping from 250 to 100
  // did not also respawn.
  EXPECT_EQ(character->ghost->getWorldTransform().getOrigin(), btVector3(5, 0, 5));
}

TEST_F(CombatTest, EachEnemysContactCostsThePlayerItsOwnDamage) {
  CaptureStdout();
  const std::unique_ptr<Enemy> brute =
      createEnemy(*physics, GameObject("Brute", {&bruteLook}), 1.0, 1.0, 0.25, 0.6, "BRUTE", 40);
  GetCapturedStdout();
  // Differs from the 5 of an enemy left at its default, so the cost shows whose damage was used.
  brute->contactDamage = 12;
  struct Case {
    Enemy* enemy;
    bool playerFirst;
    int cost;
  };
  const Case cases[] = {
      {enemy.get(), false, 5},
      {brute.get(), false, 12},
      {brute.get(), true, 12},
      {enemy.get(), true, 5},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so the costs do not add up across cases.
    playerAttributes.health = 100;
    // The casts give both branches the common base type; the conditional operator cannot combine
    // two unrelated derived pointers.
    GameObject* a = c.playerFirst ? static_cast<GameObject*>(character.get()) : c.enemy;
    GameObject* b = c.playerFirst ? static_cast<GameObject*>(c.enemy) : character.get();
    EXPECT_EQ(handleCollision(a, b, physics->dynamics(), true, nullptr, nullptr), nothingHappened);
    EXPECT_EQ(playerAttributes.health, 100 - c.cost) << c.enemy->name << " " << c.playerFirst;
  }
  // Contact hurts one way only: after two contacts each, both enemies still have the health they
  // were created with.
  EXPECT_EQ(enemy->attributes->health, 100);
  EXPECT_EQ(brute->attributes->health, 40);
}

namespace {

// Where an enemy's ghost stands, across the ground.
btVector3 standing(const Enemy& enemy) {
  btVector3 at = enemy.ghost->getWorldTransform().getOrigin();
  // Height is dropped, so only movement across the ground counts when two places are compared.
  at.setY(0);
  return at;
}

} // namespace

TEST_F(CombatTest, ContactScanHurtsAndPushesOnlyTheEnemyTheSwordTouches) {
  CaptureStdout();
  const std::unique_ptr<Enemy> brute =
      createEnemy(*physics, GameObject("Brute", {&bruteLook}), 1.0, 1.0, 0.25, 0.6, "BRUTE", 40);
  GetCapturedStdout();
  addToWorld(*enemy, btVector3(0, -3, -6)); // in the sword's path
  addToWorld(*brute, btVector3(6, -3, 4));  // beside the player, out of it
  // Both enemies are set down above the ground at y = -4.75 and get 30 frames to land. Otherwise
  // onGround would say nothing about the push later.
  for (int frame = 0; frame < 30; ++frame) {
    runFrames(1);
    enemy->step(frameSeconds);
    brute->step(frameSeconds);
  }
  const btVector3 bruteBefore = standing(*brute);
  CaptureStdout();
  character->attack();
  GetCapturedStdout();
  int hitFrame = -1;
  int kills = 0;
  // Scanning stops with the first frame that costs health, so the checks below see the hits of one
  // scan only. The 120 frames are two seconds, within the sword's three seconds of flight.
  for (int frame = 0; frame < 120 && hitFrame < 0; ++frame) {
    runFrames(1);
    kills += scanContacts(physics->dynamics(), &sparks, frameSeconds);
    if (enemy->attributes->health < 100) hitFrame = frame;
  }
  ASSERT_GE(hitFrame, 0) << "the sword never reached the enemy in its path";
  // 100 - 96 = 4 allows for two hits of 2 in the same scan, as one frame may report more than one
  // contact.
  EXPECT_GE(enemy->attributes->health, 96); // one frame's hits of 1 or 2
  EXPECT_EQ(kills, 0);
  EXPECT_EQ(sparks.emitterPosition, enemy->getWorldPosition());
  // The push is a jump of the hit enemy's controller along it: that enemy leaves the ground, the
  // other stands still.
  EXPECT_FALSE(enemy->controller->onGround()) << "the hit enemy was not pushed";
  EXPECT_GT(enemy->controller->getLinearVelocity().length(), 0.0);
  EXPECT_TRUE(brute->controller->onGround());
  EXPECT_EQ(brute->controller->getLinearVelocity(), btVector3(0, 0, 0));
  // The other enemy gets half a second more to show a delayed push; its place is then compared
  // exactly.
  runFrames(30);
  EXPECT_EQ(brute->attributes->health, 40);
  EXPECT_EQ(standing(*brute), bruteBefore) << "the other enemy moved";
}

TEST_F(CombatTest, ContactScanCountsTheEnemiesItsHitsKilled) {
  CaptureStdout();
  const std::unique_ptr<Enemy> brute =
      createEnemy(*physics, GameObject("Brute", {&bruteLook}), 1.0, 1.0, 0.25, 0.6, "BRUTE", 40);
  GetCapturedStdout();
  // With one health left, the first hit kills whether it deals 1 or 2.
  enemy->attributes->health = 1;
  addToWorld(*enemy, btVector3(0, -3, -6));
  addToWorld(*brute, btVector3(6, -3, 4));
  runFrames(30);
  CaptureStdout();
  character->attack();
  GetCapturedStdout();
  int kills = 0;
  // Unlike the scan above, this one goes on after the hit, so a dead enemy counted again in a
  // later frame would raise the sum above 1.
  for (int frame = 0; frame < 120; ++frame) {
    runFrames(1);
    kills += scanContacts(physics->dynamics(), &sparks, frameSeconds);
  }
  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(enemy->isVisible());
  // Death also swaps the ghost's shape for the empty box, so the hidden enemy no longer stands in
  // the way with its old shape.
  EXPECT_EQ(enemy->ghost->getCollisionShape(), physics->emptyBox());
  EXPECT_TRUE(brute->isVisible());
  EXPECT_EQ(brute->attributes->health, 40);
}
