// The Lua state's small-block memory: blocks come back for reuse, resizes keep their contents
// across the pooled and heap sizes, and a script run again and again stops reaching the heap.
#include "world/ScriptHost.h"
#include "world/ScriptMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void* allocate(ScriptMemory& memory, void* block, std::size_t oldSize, std::size_t newSize) {
  return ScriptMemory::allocate(&memory, block, oldSize, newSize);
}

void fill(void* block, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

bool holdsFill(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
  }
  return true;
}

TEST(ScriptMemory, FreedBlockIsHandedOutAgainForAnySizeOfItsClass) {
  ScriptMemory memory;
  void* first = allocate(memory, nullptr, LUA_TTABLE, 40); // Lua passes the kind for new blocks
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
  allocate(memory, first, 40, 0);
  EXPECT_EQ(allocate(memory, nullptr, 0, 33), first);
  void* other = allocate(memory, nullptr, 0, 48);
  EXPECT_NE(other, first);
  EXPECT_EQ(memory.heapCalls(), 1u); // the one slab
}

struct Resize {
  std::size_t from = 0;
  std::size_t to = 0;
};

void PrintTo(const Resize& resize, std::ostream* out) {
  *out << resize.from << " -> " << resize.to << " bytes";
}

class ScriptMemoryResize : public testing::TestWithParam<Resize> {};

TEST_P(ScriptMemoryResize, KeepsTheBytesBothSizesHold) {
  ScriptMemory memory;
  const Resize resize = GetParam();
  void* block = allocate(memory, nullptr, 0, resize.from);
  ASSERT_NE(block, nullptr);
  fill(block, resize.from);
  void* resized = allocate(memory, block, resize.from, resize.to);
  ASSERT_NE(resized, nullptr);
  EXPECT_TRUE(holdsFill(resized, std::min(resize.from, resize.to)));
  std::memset(resized, 0, resize.to); // the whole new size is usable
  allocate(memory, resized, resize.to, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PooledAndHeapSizes, ScriptMemoryResize,
    testing::Values(Resize{24, 30}, Resize{24, 200}, Resize{200, 24},
                    Resize{24, ScriptMemory::largestPooledBlock + 1},
                    Resize{4000, 24}, Resize{4000, 9000}, Resize{9000, 4000}));

TEST(ScriptMemory, BlocksFromBeforeItWasInstalledGoBackToTheHeap) {
  ScriptMemory memory;
  void* foreign = std::malloc(64);
  fill(foreign, 64);
  void* moved = allocate(memory, foreign, 64, 100); // into the pool, the old block freed
  EXPECT_TRUE(holdsFill(moved, 64));
  void* another = std::malloc(32);
  allocate(memory, another, 32, 0);
  // The freed foreign block was not kept for reuse: only pooled blocks are.
  void* next = allocate(memory, nullptr, 0, 32);
  EXPECT_NE(next, another);
  allocate(memory, next, 32, 0);
  allocate(memory, moved, 100, 0);
}

TEST(ScriptMemory, ScriptRunEveryFrameStopsReachingTheHeapOnceWarm) {
  // The shape of the enemy's script: locals captured by a function the file defines, which the
  // host then calls, so every run makes a new closure and its upvalues.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kel-script-memory-" + std::to_string(::getpid()) + ".lua");
  std::ofstream(path) << "local a = 8.0\nlocal b = 2.0\nlocal c = -0.4\n"
                         "function Decide(x)\n"
                         "  if x > a then return b else return c + #tostring(x) end\n"
                         "end\n";
  ScriptHost host;
  const auto runAndCall = [&](int frame) {
    ASSERT_TRUE(host.runFile(path.string()));
    lua_getglobal(host.state, "Decide");
    lua_pushnumber(host.state, frame * 0.01);
    ASSERT_TRUE(host.call(1, 1));
    host.clearStack();
  };
  for (int frame = 0; frame < 500; ++frame) runAndCall(frame);
  const std::uint64_t heapCallsWhenWarm = host.memory().heapCalls();
  const std::uint64_t requestsWhenWarm = host.memory().requests();
  for (int frame = 0; frame < 3000; ++frame) runAndCall(frame);
  std::filesystem::remove(path);
  EXPECT_GT(host.memory().requests() - requestsWhenWarm, 3000u * 4); // the state does use it
  EXPECT_EQ(host.memory().heapCalls(), heapCallsWhenWarm);
}

} // namespace
