// The Lua state's memory bound: blocks are counted as Lua sizes them, growth past the bound is
// refused while shrinking never is, and a script that keeps growing gets Lua's own memory error
// and leaves the state usable.
#include "world/ScriptHost.h"

#include <lua.hpp>
#include "world/ScriptMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void* allocate(ScriptMemory& memory, void* block, std::size_t oldSize, std::size_t newSize) {
  return ScriptMemory::allocate(&memory, block, oldSize, newSize);
}

TEST(ScriptMemory, CountsWhatItHoldsAndRefusesGrowthPastTheBound) {
  ScriptMemory memory;
  memory.limitBytes = 1000;
  void* first = allocate(memory, nullptr, LUA_TTABLE, 400); // Lua passes the kind for new blocks
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(memory.bytesInUse, 400u);
  std::memset(first, 7, 400);

  void* grown = allocate(memory, first, 400, 900);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(memory.bytesInUse, 900u);
  EXPECT_EQ(static_cast<unsigned char*>(grown)[399], 7);

  // Another 200 would pass the bound; the held block is untouched by the refusal.
  EXPECT_EQ(allocate(memory, nullptr, LUA_TSTRING, 200), nullptr);
  EXPECT_EQ(allocate(memory, grown, 900, 1001), nullptr);
  EXPECT_EQ(memory.bytesInUse, 900u);
  EXPECT_EQ(static_cast<unsigned char*>(grown)[0], 7);

  void* shrunk = allocate(memory, grown, 900, 100);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(memory.bytesInUse, 100u);
  void* second = allocate(memory, nullptr, LUA_TSTRING, 900);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(memory.bytesInUse, 1000u);

  EXPECT_EQ(allocate(memory, shrunk, 100, 0), nullptr);
  EXPECT_EQ(allocate(memory, second, 900, 0), nullptr);
  EXPECT_EQ(memory.bytesInUse, 0u);
}

TEST(ScriptMemory, StateCountsFromItsFirstBlockAndGivesEverythingBackAsItFrees) {
  ScriptHost host;
  const std::size_t fresh = host.memory().bytesInUse;
  // A new state with its libraries holds some tens of KiB, as Lua counts it too.
  EXPECT_GT(fresh, 1024u);
  const auto luaCount = [&] {
    return static_cast<std::size_t>(lua_gc(host.state, LUA_GCCOUNT, 0)) * 1024 +
           static_cast<std::size_t>(lua_gc(host.state, LUA_GCCOUNTB, 0));
  };
  EXPECT_EQ(host.memory().bytesInUse, luaCount());

  ASSERT_EQ(luaL_dostring(host.state, "big = {} for i = 1, 100000 do big[i] = i end"), LUA_OK);
  EXPECT_GT(host.memory().bytesInUse, fresh + 800'000);
  EXPECT_EQ(host.memory().bytesInUse, luaCount());
  ASSERT_EQ(luaL_dostring(host.state, "big = nil collectgarbage()"), LUA_OK);
  EXPECT_EQ(host.memory().bytesInUse, luaCount());
  EXPECT_LT(host.memory().bytesInUse, fresh + 64 * 1024);
}

TEST(ScriptMemory, ScriptPastTheBoundGetsNotEnoughMemoryAndTheStateStaysUsable) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("kel-script-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string path = (directory / "hoard.lua").string();
  std::ofstream(path) << "hoard = {}\n"
                         "for i = 1, 1000 do hoard[i] = string.rep('x', 1048576) .. i end\n";
  ScriptHost host;
  EXPECT_FALSE(host.runFile(path));
  EXPECT_EQ(host.topText(), "not enough memory");
  EXPECT_TRUE(host.stoppedByHost());
  EXPECT_LE(host.memory().bytesInUse, scriptMemoryLimitBytes);
  host.clearStack();

  // Letting go of the hoard makes room again.
  ASSERT_EQ(luaL_dostring(host.state, "hoard = nil collectgarbage() after = 1"), LUA_OK);
  EXPECT_LT(host.memory().bytesInUse, std::size_t{1024} * 1024);
  std::filesystem::remove_all(directory);
}

} // namespace
