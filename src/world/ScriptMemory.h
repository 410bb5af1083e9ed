// Memory for a Lua state that keeps small freed blocks by size and hands them out again. Running
// a script file again defines its functions anew each time, and the enemy runs its file every
// frame; with this memory those closures stop reaching the heap once the game has warmed up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class ScriptMemory {
public:
  ScriptMemory() = default;
  // Frees the slabs; the Lua state using this memory must be closed first.
  ~ScriptMemory();
  ScriptMemory(const ScriptMemory&) = delete;
  ScriptMemory& operator=(const ScriptMemory&) = delete;

  // Lua's allocation function (lua_Alloc) with a ScriptMemory as its user data. Blocks it did
  // not hand out itself (those of the state before it was installed) go back to the heap.
  static void* allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize);

  // Requests Lua made of this memory so far: new blocks, resizes and releases.
  std::uint64_t requests() const { return requestCount; }
  // Calls this memory made to the heap so far: slabs, large blocks and foreign blocks.
  std::uint64_t heapCalls() const { return heapCallCount; }

  // Blocks up to this size come from slabs and are kept when freed; larger ones use the heap.
  static constexpr std::size_t largestPooledBlock = 256;

private:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t classCount = largestPooledBlock / granule;
  static constexpr std::size_t slabBytes = 64 * 1024;

  // A freed block, linked through its own first bytes.
  struct FreeBlock {
    FreeBlock* next = nullptr;
  };

  static std::size_t classOf(std::size_t size) { return (size - 1) / granule; }
  void* take(std::size_t size);
  void give(void* block, std::size_t size);
  bool owns(const void* block) const;

  std::array<FreeBlock*, classCount> freeLists = {};
  std::vector<char*> slabs;
  char* slabNext = nullptr; // the unused rest of the newest slab
  char* slabEnd = nullptr;
  std::uint64_t requestCount = 0;
  std::uint64_t heapCallCount = 0;
};
