// The level's own rules that run without a GPU: the crate's return and the jump particles'
// spread read from its script.
#include "WorldTestSupport.h"

#include "world/Level.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/ScriptHost.h"

#include <lua.hpp>

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(LevelRules, CrateBelowFiftyIsPutBackAtItsStartInTheSameFrame) {
  createPhysicsWorld();
  Level level;
  auto* shape = new btBoxShape(btVector3(2, 2, 2));
  collisionShapes.push_back(shape);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(level.crateStart.x, level.crateStart.y, level.crateStart.z));
  btRigidBody* body = createRigidBody(0.5, shape, start);
  physicsWorld()->addRigidBody(body);
  level.crate = std::make_unique<PhysicsObject>(GameObject("Tarrowbox", {}), body);

  level.crate->setBodyOrigin(btVector3(3, -49, 1.5));
  body->getMotionState()->setWorldTransform(body->getWorldTransform());
  level.crate->step(0.016f);
  resetCrateWhenFallen(level); // not below -50 yet
  EXPECT_EQ(body->getWorldTransform().getOrigin().y(), -49.0);

  level.crate->setBodyOrigin(btVector3(3, -50.5, 1.5));
  body->getMotionState()->setWorldTransform(body->getWorldTransform());
  level.crate->step(0.016f);
  resetCrateWhenFallen(level);
  EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(3, 0, 1.5));

  destroyWorldQuietly();
}

namespace {

// A scratch working directory for the spread script.
class SpreadScript : public ::testing::Test {
protected:
  void writeScript(const std::string& text) { folder.write("ParticleSpread.lua", text); }
  ScriptFolder folder{"kel-spread"};
  ScriptHost scripts;
};

} // namespace

TEST_F(SpreadScript, SpreadFromTheScriptShapesTheJumpParticlesBox) {
  writeScript("spread = { x = 2, y = 0.5, z = 2 }");
  CaptureStdout();
  const glm::vec3 spread = readParticleSpread(scripts);
  EXPECT_EQ(countOf(GetCapturedStdout(), "Successfully loaded "), 3);
  EXPECT_EQ(spread, glm::vec3(2.0f, 0.5f, 2.0f));

  ParticleSystem jump(glm::vec3(0.0f), glm::vec3(0.1f), glm::vec3(0.3f),
                      glm::vec4(0, 0.1, 0.8, 1), 5.0f, 0.1f, 50);
  jump.spread = spread;
  jump.burst(0.0f);
  for (const auto& particle : jump.particles) {
    if (particle.life <= 0.0f) continue;
    EXPECT_LE(std::abs(particle.position.x), 2.0f);
    EXPECT_LE(std::abs(particle.position.y), 0.5f);
    EXPECT_LE(std::abs(particle.position.z), 2.0f);
  }
}

TEST_F(SpreadScript, WithoutTheScriptEveryAxisKeepsItsDefault) {
  CaptureStdout();
  const glm::vec3 spread = readParticleSpread(scripts);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(spread, glm::vec3(0.1f));
  EXPECT_EQ(countOf(log, "assets/lua/ParticleSpread.lua could not be loaded.\n"), 3) << log;
}

TEST_F(SpreadScript, FieldsThatAreNoFiniteNumberReadAsZeroWithoutALine) {
  struct Case {
    const char* script;
    glm::vec3 spread;
  };
  const Case cases[] = {
      {"spread = { x = 'wide', y = 0.5, z = {} }", {0.0f, 0.5f, 0.0f}},
      {"spread = { x = 0/0, y = math.huge, z = -1e300 }", {0.0f, 0.0f, 0.0f}},
      {"spread = { x = '2', y = 3 }", {2.0f, 3.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    writeScript(c.script);
    CaptureStdout();
    const glm::vec3 spread = readParticleSpread(scripts);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(spread, c.spread) << c.script;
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
    ScriptHost fresh;
    CaptureStdout();
    const glm::vec3 spread = readParticleSpread(fresh);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(spread, glm::vec3(0.1f)) << c.name;
    EXPECT_EQ(countOf(log, "[LUA][ERROR] "), 3) << c.name << "\n" << log;
    EXPECT_EQ(countOf(log, c.reason), 3) << c.name << "\n" << log;
    EXPECT_EQ(lua_gettop(fresh.state), 0) << c.name;
  }
}
