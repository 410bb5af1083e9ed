// A memory bound for one Lua state: the C library's allocator, with the bytes the state holds
// counted, so that a script that keeps growing its tables cannot take the whole machine. Past the
// bound a request fails, which Lua raises in the script as its own "not enough memory" error.
#pragma once

#include <cstddef>

// The most one Lua state may hold: far beyond what the game's scripts use (a few hundred KiB).
inline constexpr std::size_t scriptMemoryLimitBytes = std::size_t{256} * 1024 * 1024;

struct ScriptMemory {
  // Lua's allocation function (lua_Alloc) with a ScriptMemory as its user data.
  static void* allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize);

  std::size_t limitBytes = scriptMemoryLimitBytes;
  std::size_t bytesInUse = 0; // what the state holds, as Lua counts it
  bool refuseGrowth = false;  // every request for more memory fails, whatever the bound
};
