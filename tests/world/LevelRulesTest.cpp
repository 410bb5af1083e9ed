// The level's own rules that run without a GPU, on levels put together by hand: the fallen props'
// return, the win once every enemy is dead, the state a demo records, and the jump particles'
// spread read from its script.
#include "WorldTestSupport.h"

#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Level.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/ScriptHost.h"
#include "world/StateDigest.h"

#include "render/RenderedObject.h"

#include <lua.hpp>

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A prop of the level with a body of mass, at `start`, in the level's lists.
PhysicsObject* addMovingProp(PhysicsWorld& physics, Level& level, const std::string& name,
                             const btVector3& start) {
  // A btBoxShape takes half extents, so this is a cube two units wide. The shape and the body
  // belong to the physics world, which frees them when it is released; the level holds the prop
  // that points at the body.
  auto* shape = physics.makeShape<btBoxShape>(btVector3(1, 1, 1));
  btRigidBody* body = physics.makeRigidBody(0.5, shape, placedAt(start));
  physics.dynamics()->addRigidBody(body);
  auto prop = std::make_unique<PhysicsObject>(GameObject(name, {}), body);
  // The plain pointer is taken before the move, because `prop` is empty once it has been pushed.
  // `props` owns the object, while `movingProps` and the caller borrow it, so the pointer is good
  // for as long as the entry stays in `props`.
  PhysicsObject* made = prop.get();
  level.props.push_back(std::move(prop));
  level.movingProps.push_back(made);
  return made;
}

// Moves a prop's body and lets the prop see it, as a frame's physics step and update would.
void moveProp(PhysicsObject& prop, const btVector3& to) {
  prop.setBodyOrigin(to);
  // No physics step runs in these tests, so the motion state is written by hand; a simulation step
  // would otherwise bring it in line with the body.
  prop.body->getMotionState()->setWorldTransform(prop.body->getWorldTransform());
  prop.step(frameSeconds);
}

// An enemy of the level, drawn by `look`; its script is not there, which it reports.
Enemy* addEnemy(PhysicsWorld& physics, Level& level, RenderedObject& look, const std::string& name,
                int health) {
  // The report about the missing script goes to standard output and is captured here, which keeps
  // it out of the test log. Its text is dropped.
  CaptureStdout();
  level.enemies.push_back(
      createEnemy(physics, GameObject(name, {&look}), 1.0, 1.0, 0.25, 0.6, name, health));
  GetCapturedStdout();
  return level.enemies.back().get();
}

// Kills an enemy as a killing hit of the combat rules does.
void kill(Enemy& enemy) {
  // The hit equals the health that is left, so 40 health takes a hit of 40 and ends at 0.
  // ASSERT_TRUE in a void helper returns from the helper alone: if the hit did not kill, the enemy
  // would stay visible and the calling test would go on.
  ASSERT_TRUE(enemy.takeDamage(enemy.attributes->health));
  enemy.setVisible(false);
}

} // namespace

TEST(LevelRules, EachFallenPropIsPutBackAtItsStartBelowItsOwnHeight) {
  // The world is made outside the inner block and the level inside it, so the level and its props
  // go first and the bodies they point at are still there while they do. The other tests with a
  // level keep the same order.
  auto physics = std::make_unique<PhysicsWorld>();
  {
    Level level;
    PhysicsObject* crate = addMovingProp(*physics, level, "Crate", btVector3(3, 0, 1.5));
    PhysicsObject* barrel = addMovingProp(*physics, level, "Barrel", btVector3(-2, 1, 0));
    PhysicsObject* anchor = addMovingProp(*physics, level, "Anchor", btVector3(0, 0, 9));
    // A reset entry holds the prop, the position to put it back at and the height below which it
    // counts as fallen. The two heights differ, -50 and -10, so a rule that used one height for
    // both props would fail the steps below.
    level.resets.push_back({crate, glm::dvec3(3, 0, 1.5), -50.0f});
    level.resets.push_back({barrel, glm::dvec3(-2, 1, 0), -10.0f});
    // The anchor has no height to return from: it falls for good.

    struct Step {
      // The first two values are the heights the props are moved to before the check, the other
      // two the positions expected after it.
      double crateY, barrelY;
      btVector3 crateAfter, barrelAfter;
    };
    // In the third row the crate at -50.5 is under its -50 and returns to y 0, while the barrel at
    // -5 is still over its -10 and stays. In the second row -20 is under the barrel's height but
    // not the crate's.
    const Step steps[] = {
        {-9.5, -9.5, btVector3(3, -9.5, 1.5), btVector3(-2, -9.5, 0)},  // both above their heights
        {-20, -20, btVector3(3, -20, 1.5), btVector3(-2, 1, 0)},        // only the barrel is below
        {-50.5, -5, btVector3(3, 0, 1.5), btVector3(-2, -5, 0)},        // only the crate is below
        {-60, -60, btVector3(3, 0, 1.5), btVector3(-2, 1, 0)},          // both, in the same frame
    };
    // Both props are moved anew in each round, so no row depends on where the one before it left
    // them.
    for (const Step& step : steps) {
      moveProp(*crate, btVector3(3, step.crateY, 1.5));
      moveProp(*barrel, btVector3(-2, step.barrelY, 0));
      // The anchor is far below both heights but has no entry in `resets`, so it must stay where
      // it was moved to.
      moveProp(*anchor, btVector3(0, -1000, 9));
      resetFallenProps(level);
      // btVector3 compares its components exactly. That works here because the coordinates are
      // whole numbers or halves, which floating point holds without rounding.
      EXPECT_EQ(crate->body->getWorldTransform().getOrigin(), step.crateAfter) << step.crateY;
      EXPECT_EQ(barrel->body->getWorldTransform().getOrigin(), step.barrelAfter) << step.barrelY;
      EXPECT_EQ(anchor->body->getWorldTransform().getOrigin(), btVector3(0, -1000, 9));
    }
  }
  destroyWorldQuietly(physics);
}

TEST(LevelRules, TheLevelIsWonOnceEveryEnemyIsDead) {
  struct Case {
    const char* name;
    std::vector<bool> dead; // one entry per enemy, in the level's order
    bool won;
  };
  // An empty level is not a win, although "every enemy is dead" would hold for an empty list. The
  // two rows with one death out of two catch a check that looks at just the first or just the last
  // enemy.
  const Case cases[] = {
      {"no enemies", {}, false},
      {"one alive", {false}, false},
      {"one, dead", {true}, true},
      {"the first of two dead", {true, false}, false},
      {"the second of two dead", {false, true}, false},
      {"both dead", {true, true}, true},
  };
  for (const Case& c : cases) {
    auto physics = std::make_unique<PhysicsWorld>();
    {
      Level level;
      // Two looks cover the longest row of the table; a case with three enemies would need a
      // larger array, as `looks[i]` is not checked.
      std::array<RenderedObject, 2> looks = {};
      for (std::size_t i = 0; i < c.dead.size(); ++i) {
        addEnemy(*physics, level, looks[i], "ENEMY", 10);
      }
      // This must be false for the empty level as well, and it shows that a later true comes from
      // the deaths and not from the way the enemies were made.
      EXPECT_FALSE(allEnemiesDead(level)) << c.name << ": before any death";
      for (std::size_t i = 0; i < c.dead.size(); ++i) {
        if (c.dead[i]) kill(*level.enemies[i]);
      }
      EXPECT_EQ(allEnemiesDead(level), c.won) << c.name;
    }
    destroyWorldQuietly(physics);
  }
}

TEST(LevelRules, StateDigestListsThePlayerEachEnemyEachPropWithMassAndTheSword) {
  auto physics = std::make_unique<PhysicsWorld>();
  {
    Level level;
    level.player = createCharacter(*physics, GameObject("Player", {}), 1.0, 0.5, 0.25, 0.15,
                                   btVector3(1, 2, 3));
    level.player->step(frameSeconds);

    RenderedObject pirateLook = {};
    RenderedObject bruteLook = {};
    Enemy* pirate = addEnemy(*physics, level, pirateLook, "PIRATE", 100);
    Enemy* brute = addEnemy(*physics, level, bruteLook, "BRUTE", 40);
    // warp() sets the transform of the controller's ghost, so both enemies are stepped afterwards,
    // before the digest is taken.
    pirate->controller->warp(btVector3(4, 5, 6));
    brute->controller->warp(btVector3(7, 8, 9));
    pirate->step(frameSeconds);
    brute->step(frameSeconds);
    // The health is written directly, without a hit: the pirate is hurt, with 64 of 100 left, but
    // alive, next to a brute that is dead.
    pirate->attributes->health = 64;
    kill(*brute);

    PhysicsObject* crate = addMovingProp(*physics, level, "Crate", btVector3(10, 11, 12));
    // Nothing steps the simulation after this, so gravity cannot change the velocity and the
    // digest can be compared with exactly these numbers.
    crate->body->setLinearVelocity(btVector3(0.5, 0, -1));
    // A prop without mass does not move: the digest leaves it out.
    auto* wallShape = physics->makeShape<btBoxShape>(btVector3(1, 1, 1));
    btRigidBody* wallBody = physics->makeRigidBody(0.0, wallShape, placedAt(btVector3(0, 0, 0)));
    level.props.push_back(std::make_unique<PhysicsObject>(GameObject("Wall", {}), wallBody));
    // The cast down holds because the last entry of `props` is the PhysicsObject pushed just
    // above.
    level.staticProps.push_back(static_cast<PhysicsObject*>(level.props.back().get()));

    auto* swordShape = physics->makeShape<btBoxShape>(btVector3(3, 0.5, 1));
    btRigidBody* swordBody = physics->makeRigidBody(0.5, swordShape, placedAt(btVector3(13, 14, 15)));
    // The sword has its own owner in the level and is not in `props`, so the digest has to add it
    // separately.
    level.sword = std::make_unique<PhysicsObject>(GameObject("Sword", {}), swordBody);
    level.sword->body->setLinearVelocity(btVector3(0, 0, -20));

    // `playerAttributes` is shared beyond this test, so its health is saved and put back. That
    // happens before the first assertion, since a failing ASSERT leaves the test at once and would
    // skip it.
    const int healthBefore = playerAttributes.health;
    playerAttributes.health = 77;
    const StateDigest digest = takeStateDigest(level, true);
    playerAttributes.health = healthBefore;

    using Triple = std::array<double, 3>;
    // The order is part of what is checked: the player, the enemies numbered from 1, the props
    // with mass, then the sword. The wall must be absent, which leaves five names.
    const std::vector<std::string> names = {"the player", "enemy 1", "enemy 2", "Crate",
                                            "the sword"};
    const std::vector<Triple> positions = {
        {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
    // The sizes must agree before the loop and the fixed indices 3 and 4 below reach into
    // `bodies`.
    ASSERT_EQ(digest.bodies.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(digest.bodies[i].name, names[i]) << i;
      EXPECT_EQ(digest.bodies[i].position, positions[i]) << names[i];
    }
    EXPECT_EQ(digest.bodies[3].velocity, (Triple{0.5, 0, -1}));
    EXPECT_EQ(digest.bodies[4].velocity, (Triple{0, 0, -20}));
    ASSERT_EQ(digest.enemies.size(), 2u);
    EXPECT_EQ(digest.enemies[0].health, 64);
    EXPECT_TRUE(digest.enemies[0].alive);
    // A dead enemy keeps its place in the digest, with 0 health, so the numbering of the others
    // does not shift when one dies.
    EXPECT_EQ(digest.enemies[1].health, 0);
    EXPECT_FALSE(digest.enemies[1].alive);
    EXPECT_EQ(digest.playerHealth, 77);
    EXPECT_TRUE(digest.winPictureShown);

    // A level of one enemy names it "the enemy".
    level.enemies.pop_back();
    // The enemy removed was the brute, so the pirate is left with its 64 health. The bodies are
    // now the player, one enemy, the crate and the sword, and the crate moves from index 3 to 2.
    const StateDigest single = takeStateDigest(level, false);
    ASSERT_EQ(single.bodies.size(), 4u);
    EXPECT_EQ(single.bodies[1].name, "the enemy");
    EXPECT_EQ(single.bodies[1].position, (Triple{4, 5, 6}));
    EXPECT_EQ(single.bodies[2].name, "Crate");
    ASSERT_EQ(single.enemies.size(), 1u);
    EXPECT_EQ(single.enemies[0].health, 64);
    EXPECT_FALSE(single.winPictureShown);
  }
  destroyWorldQuietly(physics);
}

namespace {

// A scratch working directory for the spread script.
class SpreadScript : public ::testing::Test {
protected:
  void writeScript(const std::string& text) { folder.write("ParticleSpread.lua", text); }
  // Members are built in this order and destroyed in reverse, so the folder is there before the
  // host is made and goes after it.
  ScriptFolder folder{"kel-spread"};
  ScriptHost scripts;
};

} // namespace

TEST_F(SpreadScript, SpreadFromTheScriptShapesTheJumpParticlesBox) {
  writeScript("spread = { x = 2, y = 0.5, z = 2 }");
  CaptureStdout();
  const glm::vec3 spread = readParticleSpread(scripts, "assets/lua/ParticleSpread.lua");
  // The three axes are loaded one by one, and each load writes its own line.
  EXPECT_EQ(countOf(GetCapturedStdout(), "Successfully loaded "), 3);
  EXPECT_EQ(spread, glm::vec3(2.0f, 0.5f, 2.0f));

  ParticleSystem jump(glm::vec3(0.0f), glm::vec3(0.1f), glm::vec3(0.3f),
                      glm::vec4(0, 0.1, 0.8, 1), 5.0f, 0.1f, 50);
  jump.spread = spread;
  jump.burst(0.0f);
  for (const auto& particle : jump.particles) {
    // The pool is larger than one burst of 50, so the entries that hold no living particle are
    // skipped.
    if (particle.life <= 0.0f) continue;
    // The spread is a half width around the system's position: with x = 2 at the origin, particles
    // may start anywhere from -2 to 2.
    EXPECT_LE(std::abs(particle.position.x), 2.0f);
    EXPECT_LE(std::abs(particle.position.y), 0.5f);
    EXPECT_LE(std::abs(particle.position.z), 2.0f);
  }
}

TEST_F(SpreadScript, WithoutTheScriptEveryAxisKeepsItsDefault) {
  CaptureStdout();
  const glm::vec3 spread = readParticleSpread(scripts, "assets/lua/ParticleSpread.lua");
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(spread, glm::vec3(0.1f));
  // The file is tried again for each axis, so one missing script gives three lines.
  EXPECT_EQ(countOf(log, "assets/lua/ParticleSpread.lua could not be loaded.\n"), 3) << log;
}

TEST_F(SpreadScript, FieldsThatAreNoFiniteNumberReadAsZeroWithoutALine) {
  struct Case {
    const char* script;
    glm::vec3 spread;
  };
  // 0/0 is not a number, math.huge is infinite, and -1e300 is finite as a double but does not fit
  // a float; all of them read as 0. The string '2' does count, as Lua converts numeric strings,
  // and a missing z is nil and gives 0. None of these fall back to the default of 0.1.
  const Case cases[] = {
      {"spread = { x = 'wide', y = 0.5, z = {} }", {0.0f, 0.5f, 0.0f}},
      {"spread = { x = 0/0, y = math.huge, z = -1e300 }", {0.0f, 0.0f, 0.0f}},
      {"spread = { x = '2', y = 3 }", {2.0f, 3.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    writeScript(c.script);
    CaptureStdout();
    const glm::vec3 spread = readParticleSpread(scripts, "assets/lua/ParticleSpread.lua");
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(spread, c.spread) << c.script;
    // The whole log is compared, so an extra error line would fail. A field that holds no usable
    // number still counts as loaded.
    EXPECT_EQ(log, "Successfully loaded x from spread\nSuccessfully loaded y from spread\n"
                   "Successfully loaded z from spread\n")
        << c.script;
  }
}

TEST_F(SpreadScript, TableWhoseLookupsRaiseOrRunAwayIsReportedAndKeepsTheDefaults) {
  struct Case {
    const char* name;
    const char* script;
    const char* reason;
  };
  // In the first two scripts `spread` is an empty table, so looking up an axis runs the
  // metamethod. In the third the global `spread` does not exist, and the lookup of the table
  // itself raises.
  const Case cases[] = {
      {"raising __index", "spread = setmetatable({}, { __index = function() error('no axes') end })",
       "ParticleSpread.lua:1: no axes"},
      {"endless __index",
       "spread = setmetatable({}, { __index = function() while true do end end })",
       "ran too long and was stopped"},
      {"strict globals", "setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k) end })",
       "undeclared spread"},
  };
  for (const Case& c : cases) {
    writeScript(c.script);
    // Globals outlive a script run. In a shared host the third script would find the `spread` left
    // by the second, and its own __index would not be asked.
    ScriptHost fresh;
    CaptureStdout();
    const glm::vec3 spread = readParticleSpread(fresh, "assets/lua/ParticleSpread.lua");
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(spread, glm::vec3(0.1f)) << c.name;
    // A failure on x does not stop y and z from being tried, so the error and its reason come
    // three times.
    EXPECT_EQ(countOf(log, "[LUA][ERROR] "), 3) << c.name << "\n" << log;
    EXPECT_EQ(countOf(log, c.reason), 3) << c.name << "\n" << log;
    // The error path must leave the Lua stack as it found it, or repeated failed reads would pile
    // up values on it.
    EXPECT_EQ(lua_gettop(fresh.state), 0) << c.name;
  }
}
