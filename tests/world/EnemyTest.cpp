// The scripted enemy on real Lua and real Bullet, with scripts written by the tests.
#include "WorldTestSupport.h"

#include "world/Enemy.h"
#include "world/Physics.h"

#include "render/RenderedObject.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const char* failureLine =
    "Could not process move, lua function did not execute successfully, going with standard "
    "procedure.\n";

// A scratch working directory holding assets/lua/Enemy.lua, a world with a ground, a target
// standing 10 units along +z from the origin, and an enemy at the origin.
class EnemyTest : public ::testing::Test {
protected:
  void SetUp() override { target.position = glm::vec3(0, 0, 10); }
  // The physics world goes first, as its ghosts and controllers are the world's.
  void TearDown() override {
    destroyWorldQuietly(physics);
    enemy.reset();
  }

  // Takes the enemy out of the world and deletes it; its ghost stays the world's.
  void dropEnemy() {
    physics->dynamics()->removeAction(enemy->controller);
    physics->dynamics()->removeCollisionObject(enemy->ghost);
    enemy.reset();
  }

  void writeScript(const std::string& text) { scripts.write("Enemy.lua", text); }

  // Creates the enemy (running the script once) and lets it land.
  std::string makeEnemy() {
    CaptureStdout();
    enemy = createEnemy(*physics, GameObject("Pirate", {&body}), 1.0, 1.0, 0.25, 0.6);
    physics->dynamics()->addCollisionObject(enemy->ghost, 32, -1);
    physics->dynamics()->addAction(enemy->controller);
    enemy->setTarget(&target);
    for (int i = 0; i < 60; ++i) {
      physics->step(frameSeconds);
      enemy->step(frameSeconds);
    }
    return GetCapturedStdout();
  }

  // Runs frames of the enemy's decision and the physics; returns what was logged.
  std::string runFrames(int frames) {
    CaptureStdout();
    for (int i = 0; i < frames; ++i) {
      physics->step(frameSeconds);
      enemy->nextMove(frameSeconds);
    }
    return GetCapturedStdout();
  }

  ScriptFolder scripts{"kel-enemy"};
  std::unique_ptr<PhysicsWorld> physics = makeWorldWithGround(100);
  GameObject target;
  RenderedObject body = {};
  std::unique_ptr<Enemy> enemy;
};

} // namespace

TEST_F(EnemyTest, ConstructionRunsTheScriptAndNamesTheEnemy) {
  writeScript("function NextMove(e, dx, dy, dz) end");
  EXPECT_EQ(makeEnemy(), "[LUA] Enemy Script loaded successfully!\n");
  EXPECT_EQ(enemy->name, "ENEMY");
  EXPECT_EQ(enemy->type, ObjectType::Enemy);
  EXPECT_EQ(enemy->ghost->getUserPointer(), enemy.get());
  EXPECT_EQ(enemy->attributes->health, 100);
  EXPECT_EQ(enemy->attributes->maxHealth, 100);
}

TEST_F(EnemyTest, MissingScriptIsReportedAndTheEnemyExists) {
  const std::string log = makeEnemy();
  EXPECT_EQ(log.rfind("[LUA][ERROR] cannot open assets/lua/Enemy.lua", 0), 0u) << log;
  ASSERT_NE(enemy, nullptr);
}

TEST_F(EnemyTest, ForwardInputTurnsTowardsTheTargetAndApproaches) {
  writeScript("function NextMove(e, dx, dy, dz) _NextMove(e, 0, 0, -1) end");
  // Nearly straight ahead: the heading that faces away from it is atan2(1, 10), about 0.0997.
  target.position = glm::vec3(-1, 0, -10);
  makeEnemy();
  const float distanceBefore = glm::distance(enemy->position, target.position);
  EXPECT_EQ(runFrames(5), "");
  EXPECT_NEAR(enemy->yaw, 0.05f, 1e-5f); // 0.01 a frame towards it
  runFrames(5);
  EXPECT_NEAR(enemy->yaw, 0.1f, 1e-5f);
  // Ten frames at 0.6 a sub-step, along a heading close to the target's.
  EXPECT_LT(glm::distance(enemy->position, target.position), distanceBefore - 4.0f);
}

TEST_F(EnemyTest, ScriptThatDoesNothingLeavesTheEnemyStandingAndUnturned) {
  writeScript("function NextMove(e, dx, dy, dz) end");
  makeEnemy();
  const glm::vec3 before = enemy->position;
  EXPECT_EQ(runFrames(30), "");
  EXPECT_EQ(enemy->yaw, 0.0f);
  EXPECT_NEAR(glm::distance(enemy->position, before), 0.0f, 1e-4f);
}

TEST_F(EnemyTest, FailingScriptsAreReportedAndFallBackEveryFrame) {
  const std::string stopped =
      "ran too long and was stopped (more than 5000000 Lua instructions in one call)\n";
  struct Case {
    const char* name;
    std::string script;
    int errorLinesPerFrame; // "[LUA][ERROR] " lines
    std::string reason;     // a whole line written every frame, besides the failure line
  };
  const Case cases[] = {
      {"no NextMove", "local x = 1", 0, ""},
      {"NextMove is no function", "NextMove = 5", 0, ""},
      {"NextMove raises", "function NextMove(e, dx, dy, dz) error('lost at sea') end", 0, ""},
      {"file does not parse", "function NextMove(", 1,
       "[LUA][ERROR] assets/lua/Enemy.lua:1: <name> or '...' expected near <eof>\n"},
      // The host stops these itself, and says why.
      {"NextMove never returns", "function NextMove(e, dx, dy, dz)\n  while true do end\nend", 1,
       "[LUA][ERROR] assets/lua/Enemy.lua:2: " + stopped},
      {"NextMove catches its stop",
       "function NextMove(e, dx, dy, dz)\n  while true do pcall(function() while true do end end) "
       "end\nend",
       1, "[LUA][ERROR] assets/lua/Enemy.lua:2: " + stopped},
      // Stopped while the file runs, before it has defined NextMove.
      {"file never finishes", "while true do end\nfunction NextMove(e, dx, dy, dz) end", 1,
       "[LUA][ERROR] assets/lua/Enemy.lua:1: " + stopped},
      // Globals that refuse new names: the host cannot install _NextMove, and says so.
      {"strict globals",
       "function NextMove(e, dx, dy, dz) _NextMove(e, 0, 0, -1) end\n"
       "setmetatable(_G, { __newindex = function(_, k) error('undeclared ' .. k, 2) end,\n"
       "                   __index = function(_, k) error('undeclared ' .. k, 2) end })",
       1, "[LUA][ERROR] undeclared _NextMove\n"},
      // Lua does not verify precompiled chunks: only text is run.
      {"precompiled chunk", std::string("\x1bLuaT\0\x19\x93\r\n\x1a\n\x04\x08\x08", 15) + "garbage", 1,
       "[LUA][ERROR] attempt to load a binary chunk (mode is 't')\n"},
  };
  constexpr int frames = 10;
  for (const auto& c : cases) {
    writeScript(c.script);
    makeEnemy();
    // The target behind the enemy's back: the fallback walks it away from there.
    const glm::vec3 forward(enemy->forward.x(), enemy->forward.y(), enemy->forward.z());
    target.position = enemy->position - forward * 10.0f;
    const glm::vec3 before = enemy->position;
    const std::string log = runFrames(frames);
    EXPECT_EQ(countOf(log, failureLine), frames) << c.name << "\n" << log;
    EXPECT_EQ(countOf(log, "[LUA][ERROR] "), c.errorLinesPerFrame * frames)
        << c.name << "\n" << log;
    if (!c.reason.empty()) {
      EXPECT_EQ(countOf(log, c.reason), frames) << c.name << "\n" << log;
    }
    EXPECT_GT(glm::distance(enemy->position, before), 1.0f) << c.name;
    EXPECT_EQ(enemy->yaw, 0.0f) << c.name << ": the fallback does not turn";
    dropEnemy();
  }
}

TEST_F(EnemyTest, ScriptThatHoardsMemoryIsStoppedAtTheBoundAndTheEnemyFallsBack) {
  // A mebibyte more every pass: the first call reaches the bound, and every later one fails at
  // once, since the hoard is still held.
  writeScript("hoard = hoard or {}\n"
              "function NextMove(e, dx, dy, dz)\n"
              "  for i = 1, 1000 do hoard[#hoard + 1] = string.rep('x', 1048576) .. i end\n"
              "end");
  makeEnemy();
  const std::string log = runFrames(5);
  EXPECT_EQ(countOf(log, "[LUA][ERROR] not enough memory\n"), 5) << log;
  EXPECT_EQ(countOf(log, failureLine), 5) << log;
  EXPECT_LE(enemy->script.memory().bytesInUse, scriptMemoryLimitBytes);
  EXPECT_GT(enemy->script.memory().bytesInUse, scriptMemoryLimitBytes - 4 * 1048576);
}

TEST_F(EnemyTest, ScriptFinaliserAtCloseReachesNoEnemy) {
  // The finaliser keeps the enemy's handle and moves it when the state closes. The teardown
  // closes it after the physics world has deleted the ghost (the game's shutdown closes it
  // before); AddressSanitizer sees any use of the deleted ghost.
  writeScript("function NextMove(e, dx, dy, dz)\n"
              "  keeper = keeper or setmetatable({}, { __gc = function() _NextMove(e, 1, 0, -1) end })\n"
              "end");
  makeEnemy();
  runFrames(2);
  // While the enemy lives, its handle still moves it.
  ASSERT_EQ(luaL_dostring(enemy->script.state, "keeper = nil collectgarbage()"), LUA_OK);
  EXPECT_NE(enemy->yaw, 0.0f);
}

TEST_F(EnemyTest, FallbackWalksOnlyWhenFacingTheTarget) {
  writeScript("local nothing = 0");
  makeEnemy();
  // Unturned, forward is +z... after the half turn of the rotation mapping; the target lies
  // along +z, so forward and the vector from the target differ by about pi: it stands.
  const glm::vec3 before = enemy->position;
  runFrames(30);
  EXPECT_NEAR(glm::distance(enemy->position, before), 0.0f, 1e-4f);

  // Put the target behind the enemy's back: the vector from the target is along forward.
  const glm::vec3 forward(enemy->forward.x(), enemy->forward.y(), enemy->forward.z());
  target.position = enemy->position - forward * 10.0f;
  runFrames(30);
  EXPECT_GT(glm::distance(enemy->position, before), 1.0f);

  // On the target itself: the angle is undefined and the enemy stops.
  target.position = enemy->getWorldPosition();
  runFrames(1);
  const glm::vec3 stopped = enemy->position;
  target.position = enemy->getWorldPosition();
  runFrames(30);
  EXPECT_NEAR(glm::distance(enemy->position, stopped), 0.0f, 0.05f);
}

TEST_F(EnemyTest, BadCallsOfTheHostFunctionMoveNothing) {
  struct Case {
    const char* name;
    const char* call;
    const char* line; // written on every call, or nothing at all
  };
  const Case cases[] = {
      {"three arguments", "_NextMove(e, 0, -1)",
       "[LUA][ERROR] NextMove called with wrong number of arguments, expected: 4, got: 3\n"},
      {"five arguments", "_NextMove(e, 0, 0, -1, 9)",
       "[LUA][ERROR] NextMove called with wrong number of arguments, expected: 4, got: 5\n"},
      // The handle is compared, never followed: another one moves nothing.
      {"a made-up handle", "_NextMove(nil, 0, 0, -1)", ""},
      {"a number for the handle", "_NextMove(12345, 0, 0, -1)", ""},
      {"a table for the handle", "_NextMove({}, 0, 0, -1)", ""},
  };
  for (const auto& c : cases) {
    writeScript(std::string("function NextMove(e, dx, dy, dz) ") + c.call + " end");
    makeEnemy();
    const glm::vec3 before = enemy->position;
    const std::string log = runFrames(20);
    if (c.line[0] == '\0') {
      EXPECT_EQ(log, "") << c.name;
    } else {
      EXPECT_EQ(countOf(log, c.line), 20) << c.name << "\n" << log;
    }
    EXPECT_EQ(enemy->yaw, 0.0f) << c.name;
    EXPECT_NEAR(glm::distance(enemy->position, before), 0.0f, 1e-4f) << c.name;
    dropEnemy();
  }
}

TEST_F(EnemyTest, MoveValuesAreReadAsLuaGivesThemAndNoneThatIsNotFiniteMovesTheEnemy) {
  struct Case {
    const char* name;
    const char* move;
    bool walks; // along its facing, as (0, 0, -1) walks it
  };
  const Case cases[] = {
      {"text reads as 0", "'left', 0, -1", true},
      {"a numeric text reads as its number", "0, 0, '-1'", true},
      {"NaN counts as 0", "0/0, 0, -1", true},
      {"infinity counts as 0", "0, 0, math.huge", false},
      {"too large for a float counts as 0", "0, 0, -1e300", false},
      {"NaN forward input stands", "0, 0, 0/0", false},
      {"a huge finite input is kept within bounds", "0, 1e30, -3e38", true},
  };
  for (const auto& c : cases) {
    writeScript(std::string("function NextMove(e, dx, dy, dz) _NextMove(e, ") + c.move + ") end");
    makeEnemy();
    const glm::vec3 before = enemy->position;
    EXPECT_EQ(runFrames(20), "") << c.name;
    const glm::vec3 after = enemy->position;
    EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z))
        << c.name;
    EXPECT_NE(enemy->yaw, 0.0f) << c.name << ": a script move turns the enemy";
    if (c.walks) {
      EXPECT_GT(glm::distance(after, before), 1.0f) << c.name;
    } else {
      EXPECT_NEAR(glm::distance(after, before), 0.0f, 1e-4f) << c.name;
    }
    dropEnemy();
  }
}

TEST_F(EnemyTest, EditedScriptTakesEffectOnTheNextFrame) {
  writeScript("function NextMove(e, dx, dy, dz) end");
  makeEnemy();
  runFrames(5);
  EXPECT_EQ(enemy->yaw, 0.0f);
  writeScript("function NextMove(e, dx, dy, dz) _NextMove(e, 1, 5, 0) end");
  runFrames(5);
  EXPECT_NEAR(enemy->yaw, 0.05f, 1e-5f);
}

TEST_F(EnemyTest, EnemyWithThreeHealthDiesOnTheSecondHitAndTakesNoMore) {
  writeScript("function NextMove(e, dx, dy, dz) end");
  makeEnemy();
  enemy->attributes->health = 3;
  EXPECT_FALSE(enemy->takeDamage(2));
  EXPECT_TRUE(enemy->takeDamage(1));
  EXPECT_EQ(enemy->ghost->getCollisionShape(), physics->emptyBox());
  enemy->setVisible(false); // the combat rules hide a killed enemy
  EXPECT_FALSE(enemy->takeDamage(1));
  EXPECT_EQ(enemy->attributes->health, 0);
}

TEST_F(EnemyTest, TwoEnemiesOfOneWorldEachRunTheirOwnScriptAndMoveOnlyThemselves) {
  // The pirate walks by its script. The brute's script holds the pirate's handle and hands it to
  // _NextMove, which moves only the enemy that owns the calling state: the brute's call moves no
  // one, and the pirate turns once a frame, by its own script only.
  scripts.write("Pirate.lua", "function NextMove(e, dx, dy, dz) _NextMove(e, 0, 0, -1) end");
  scripts.write("Brute.lua", "function NextMove(e, dx, dy, dz) _NextMove(other, 0, 0, -1) end");
  target.position = glm::vec3(-1, 0, -10);
  CaptureStdout();
  std::unique_ptr<Enemy> pirate = createEnemy(*physics, GameObject("Pirate", {&body}), 1.0, 1.0,
                                              0.25, 0.6, "PIRATE", 100, "assets/lua/Pirate.lua");
  RenderedObject bruteBody = {};
  std::unique_ptr<Enemy> brute = createEnemy(*physics, GameObject("Brute", {&bruteBody}), 1.0, 1.0,
                                             0.25, 0.6, "BRUTE", 40, "assets/lua/Brute.lua");
  EXPECT_EQ(GetCapturedStdout(), "[LUA] Enemy Script loaded successfully!\n"
                                 "[LUA] Enemy Script loaded successfully!\n");
  EXPECT_EQ(pirate->name, "PIRATE");
  EXPECT_EQ(brute->name, "BRUTE");
  EXPECT_EQ(brute->attributes->health, 40);
  EXPECT_EQ(brute->attributes->maxHealth, 40);
  EXPECT_EQ(pirate->attributes->health, 100);
  EXPECT_EQ(brute->deadShape, physics->emptyBox());
  lua_pushlightuserdata(brute->script.state, pirate.get());
  lua_setglobal(brute->script.state, "other");

  brute->controller->warp(btVector3(8, 0, 0));
  for (Enemy* each : {pirate.get(), brute.get()}) {
    physics->dynamics()->addCollisionObject(each->ghost, 32, -1);
    physics->dynamics()->addAction(each->controller);
    each->setTarget(&target);
  }
  for (int i = 0; i < 60; ++i) { // both land
    physics->step(frameSeconds);
    pirate->step(frameSeconds);
    brute->step(frameSeconds);
  }
  const glm::vec3 pirateBefore = pirate->position;
  const glm::vec3 bruteBefore = brute->position;
  CaptureStdout();
  for (int i = 0; i < 10; ++i) {
    physics->step(frameSeconds);
    pirate->nextMove(frameSeconds);
    brute->nextMove(frameSeconds);
  }
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_NEAR(pirate->yaw, 0.1f, 1e-5f);
  EXPECT_GT(glm::distance(pirate->position, pirateBefore), 4.0f);
  EXPECT_EQ(brute->yaw, 0.0f);
  EXPECT_NEAR(glm::distance(brute->position, bruteBefore), 0.0f, 1e-4f);

  // The brute's own handle moves the brute, and the pirate no more than its own script does.
  scripts.write("Brute.lua", "function NextMove(e, dx, dy, dz) _NextMove(e, 0, 0, -1) end");
  for (int i = 0; i < 10; ++i) {
    const float pirateYaw = pirate->yaw;
    physics->step(frameSeconds);
    pirate->nextMove(frameSeconds);
    brute->nextMove(frameSeconds);
    EXPECT_NEAR(std::abs(pirate->yaw - pirateYaw), 0.01f, 1e-5f) << i;
  }
  EXPECT_NEAR(brute->yaw, 0.1f, 1e-5f); // towards the target, which lies to its +x side
  EXPECT_GT(glm::distance(brute->position, bruteBefore), 4.0f);

  destroyWorldQuietly(physics);
}
