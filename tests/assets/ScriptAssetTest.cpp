// The two Lua scripts, run by a real Lua 5.4 state against a host that stands in for the game.
#include "AssetPaths.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One call the script made to _NextMove.
struct MoveCall {
  int argumentCount = 0;
  bool firstIsLightUserdata = false;
  const void* enemy = nullptr;
  std::vector<double> numbers = {};  // arguments 2 to 4 that are numbers
};

// A Lua state with all standard libraries and a _NextMove that records its calls, like the
// state each enemy owns in the game.
class EnemyScriptHost {
public:
  EnemyScriptHost() : state(luaL_newstate(), &lua_close) {
    luaL_openlibs(state.get());
    lua_pushlightuserdata(state.get(), &calls);
    lua_pushcclosure(state.get(), &recordMove, 1);
    lua_setglobal(state.get(), "_NextMove");
  }

  // Runs the committed script, as the game does before every decision; "" when it ran.
  std::string runScript() {
    if (luaL_dofile(state.get(), committedAsset("lua/Enemy.lua").c_str()) == LUA_OK) return "";
    std::string error = lua_tostring(state.get(), -1);
    lua_pop(state.get(), 1);
    return error;
  }

  // Calls NextMove(enemy, dx, dy, dz) with no results expected; "" when it succeeded.
  std::string nextMove(const void* enemy, double dx, double dy, double dz) {
    lua_getglobal(state.get(), "NextMove");
    lua_pushlightuserdata(state.get(), const_cast<void*>(enemy));
    lua_pushnumber(state.get(), dx);
    lua_pushnumber(state.get(), dy);
    lua_pushnumber(state.get(), dz);
    if (lua_pcall(state.get(), 4, 0, 0) == LUA_OK) return "";
    std::string error = lua_tostring(state.get(), -1);
    lua_pop(state.get(), 1);
    return error;
  }

  std::vector<MoveCall> calls = {};

private:
  static int recordMove(lua_State* lua) {
    auto* record = static_cast<std::vector<MoveCall>*>(lua_touserdata(lua, lua_upvalueindex(1)));
    MoveCall call;
    call.argumentCount = lua_gettop(lua);
    call.firstIsLightUserdata = lua_islightuserdata(lua, 1);
    call.enemy = lua_touserdata(lua, 1);
    for (int i = 2; i <= call.argumentCount; ++i) {
      if (lua_type(lua, i) == LUA_TNUMBER) call.numbers.push_back(lua_tonumber(lua, i));
    }
    record->push_back(call);
    return 0;
  }

  std::unique_ptr<lua_State, decltype(&lua_close)> state;
};

// Where the pirate stands relative to the player: dx, dy, dz = enemy minus player.
struct Offset {
  double dx = 0.0, dy = 0.0, dz = 0.0;
};

std::ostream& operator<<(std::ostream& out, const Offset& o) {
  return out << "(" << o.dx << ", " << o.dy << ", " << o.dz << ")";
}

// Far away, across the level: the pirate charges.
const Offset farOffsets[] = {{0, 0, 45}, {-22.5, 1, 45}, {30, -3, -30}, {-15, 0, 0}, {9, 6, 0}};
// Close by: he circles or stands, but does not run straight in.
const Offset nearOffsets[] = {{1, 0, 1}, {-3, 0, 2}, {0, 4, 1.5}, {0.5, 0, -0.5}, {0, 0, 0}};

// Runs the script and one decision; the single recorded call.
MoveCall decide(EnemyScriptHost& host, const Offset& o, const void* enemy) {
  EXPECT_EQ(host.runScript(), "");
  EXPECT_EQ(host.nextMove(enemy, o.dx, o.dy, o.dz), "");
  EXPECT_EQ(host.calls.size(), 1u);
  return host.calls.empty() ? MoveCall{} : host.calls.back();
}

TEST(AssetEnemyScript, CallsNextMoveBackOnceWithTheEnemyAndThreeNumbers) {
  int enemy = 0;
  std::vector<Offset> everywhere(std::begin(farOffsets), std::end(farOffsets));
  everywhere.insert(everywhere.end(), std::begin(nearOffsets), std::end(nearOffsets));
  for (const Offset& o : everywhere) {
    SCOPED_TRACE(testing::Message() << "offset " << o);
    EnemyScriptHost host;
    const MoveCall call = decide(host, o, &enemy);
    EXPECT_EQ(call.argumentCount, 4);
    EXPECT_TRUE(call.firstIsLightUserdata);
    EXPECT_EQ(call.enemy, &enemy);
    ASSERT_EQ(call.numbers.size(), 3u);
    for (const double input : call.numbers) {
      EXPECT_TRUE(std::isfinite(input));
      EXPECT_LE(std::abs(input), 1.0);
    }
  }
}

TEST(AssetEnemyScript, FarAwayThePirateWalksStraightAtThePlayer) {
  int enemy = 0;
  for (const Offset& o : farOffsets) {
    SCOPED_TRACE(testing::Message() << "offset " << o);
    EnemyScriptHost host;
    const MoveCall call = decide(host, o, &enemy);
    ASSERT_EQ(call.numbers.size(), 3u);
    EXPECT_EQ(call.numbers[0], 0.0);   // no sideways step
    EXPECT_EQ(call.numbers[2], -1.0);  // full speed ahead
  }
}

TEST(AssetEnemyScript, CloseByThePirateStrafesOrStops) {
  int enemy = 0;
  for (const Offset& o : nearOffsets) {
    SCOPED_TRACE(testing::Message() << "offset " << o);
    EnemyScriptHost host;
    const MoveCall call = decide(host, o, &enemy);
    ASSERT_EQ(call.numbers.size(), 3u);
    EXPECT_GT(call.numbers[2], -1.0);
    const bool strafes = call.numbers[0] != 0.0;
    const bool stops = call.numbers[0] == 0.0 && call.numbers[2] == 0.0;
    EXPECT_TRUE(strafes || stops);
  }
}

// The game executes the file again before every decision in the same state.
TEST(AssetEnemyScript, KeepsWorkingWhenRunBeforeEveryDecision) {
  int enemy = 0;
  EnemyScriptHost host;
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(host.runScript(), "");
    ASSERT_EQ(host.nextMove(&enemy, 20.0, 0.0, 0.0), "");
  }
  ASSERT_EQ(host.calls.size(), 5u);
  for (const MoveCall& call : host.calls) EXPECT_EQ(call.argumentCount, 4);
}

// ---------------------------------------------------------------------------------------------

// Reads spread.<axis> after the file has run; NAN when the field is missing or not a number.
double spreadAxis(lua_State* lua, const char* axis) {
  lua_getglobal(lua, "spread");
  if (!lua_istable(lua, -1)) {
    lua_pop(lua, 1);
    return NAN;
  }
  lua_getfield(lua, -1, axis);
  const double value = lua_type(lua, -1) == LUA_TNUMBER ? lua_tonumber(lua, -1) : NAN;
  lua_pop(lua, 2);
  return value;
}

TEST(AssetParticleSpreadScript, DefinesSpreadWithThreePositiveNumbers) {
  std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
  luaL_openlibs(state.get());
  ASSERT_EQ(luaL_dofile(state.get(), committedAsset("lua/ParticleSpread.lua").c_str()), LUA_OK)
      << lua_tostring(state.get(), -1);
  for (const char* axis : {"x", "y", "z"}) {
    const double value = spreadAxis(state.get(), axis);
    SCOPED_TRACE(axis);
    ASSERT_FALSE(std::isnan(value));
    EXPECT_GT(value, 0.0);
    // Half-widths around the player: a few units at most, or the burst would leave the screen.
    EXPECT_LE(value, 5.0);
  }
}

}  // namespace
