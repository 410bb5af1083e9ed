// The counted, bounded allocator of a Lua state.
#include "world/ScriptMemory.h"

#include <cstdlib>

void* ScriptMemory::allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize) {
  auto& self = *static_cast<ScriptMemory*>(memory);
  // For a new block Lua passes the kind of object it makes in oldSize, not a size.
  if (block == nullptr) oldSize = 0;
  if (newSize == 0) {
    std::free(block);
    self.bytesInUse -= oldSize;
    return nullptr;
  }
  // Only growth is refused: Lua expects a block that shrinks to stay where it is.
  if (newSize > oldSize &&
      (self.refuseGrowth || newSize - oldSize > self.limitBytes - self.bytesInUse)) {
    return nullptr;
  }
  void* resized = std::realloc(block, newSize);
  if (resized == nullptr) return nullptr;
  self.bytesInUse = self.bytesInUse - oldSize + newSize;
  return resized;
}
