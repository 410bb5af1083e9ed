// Small-block memory for a Lua state.
#include "world/ScriptMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

ScriptMemory::~ScriptMemory() {
  for (char* slab : slabs) std::free(slab);
}

void* ScriptMemory::allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize) {
  auto& self = *static_cast<ScriptMemory*>(memory);
  ++self.requestCount;
  // For a new block Lua passes the kind of object it makes in oldSize, not a size.
  if (block == nullptr) oldSize = 0;
  if (newSize == 0) {
    if (block != nullptr) self.give(block, oldSize);
    return nullptr;
  }
  const bool pooled = block != nullptr && self.owns(block);
  // A pooled block that shrinks stays where it is; freed, it joins the list of its new size,
  // which it is large enough for.
  if (pooled && (newSize <= oldSize || classOf(newSize) == classOf(oldSize))) return block;
  if (block != nullptr && !pooled && newSize > largestPooledBlock) {
    ++self.heapCallCount;
    return std::realloc(block, newSize);
  }
  void* fresh = self.take(newSize);
  if (fresh == nullptr) {
    // Lua counts on a shrink never failing: the old block is large enough. On a failed growth
    // Lua keeps the old block, so it is left untouched.
    return newSize <= oldSize ? block : nullptr;
  }
  if (block != nullptr) {
    std::memcpy(fresh, block, std::min(oldSize, newSize));
    self.give(block, oldSize);
  }
  return fresh;
}

void* ScriptMemory::take(std::size_t size) {
  if (size > largestPooledBlock) {
    ++heapCallCount;
    return std::malloc(size);
  }
  const std::size_t sizeClass = classOf(size);
  if (FreeBlock* free = freeLists[sizeClass]; free != nullptr) {
    freeLists[sizeClass] = free->next;
    return free;
  }
  const std::size_t blockBytes = (sizeClass + 1) * granule;
  if (slabNext == nullptr || static_cast<std::size_t>(slabEnd - slabNext) < blockBytes) {
    // The rest of the full slab is left unused; slabs are only given back with the memory.
    ++heapCallCount;
    auto* slab = static_cast<char*>(std::malloc(slabBytes));
    if (slab == nullptr) return nullptr;
    // Called from inside Lua, which cannot unwind a C++ exception: a failure is a null block.
    try {
      slabs.push_back(slab);
    } catch (const std::bad_alloc&) {
      std::free(slab);
      return nullptr;
    }
    slabNext = slab;
    slabEnd = slab + slabBytes;
  }
  void* block = slabNext;
  slabNext += blockBytes;
  return block;
}

void ScriptMemory::give(void* block, std::size_t size) {
  if (!owns(block)) {
    ++heapCallCount;
    std::free(block);
    return;
  }
  auto* free = static_cast<FreeBlock*>(block);
  free->next = freeLists[classOf(size)];
  freeLists[classOf(size)] = free;
}

bool ScriptMemory::owns(const void* block) const {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return std::any_of(slabs.begin(), slabs.end(), [address](const char* slab) {
    const auto start = reinterpret_cast<std::uintptr_t>(slab);
    return address >= start && address < start + slabBytes;
  });
}
