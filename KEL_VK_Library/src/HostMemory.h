// Host memory for the driver's bookkeeping of recorded commands, handed to Vulkan as allocation
// callbacks. A driver may allocate a little for every command recorded, and the framework records
// a fresh command buffer every frame; this memory keeps the small blocks the driver frees and
// hands them out again, so recording a frame stops reaching the heap once the game has warmed up.
#pragma once

#include <vulkan/vulkan.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class KelHostMemory {
public:
  KelHostMemory();
  // Frees the slabs; every object created with these callbacks must be destroyed first.
  ~KelHostMemory();
  KelHostMemory(const KelHostMemory&) = delete;
  KelHostMemory& operator=(const KelHostMemory&) = delete;

  // The callbacks, with this memory as their user data.
  const vk::AllocationCallbacks& callbacks() const { return allocationCallbacks; }

  // Blocks handed out and not yet freed.
  std::uint64_t liveBlocks() const;
  // Calls this memory made to the heap so far: slabs and blocks too large or too aligned for them.
  std::uint64_t heapCalls() const;

  // Blocks up to this size and alignment come from slabs and are kept when freed.
  static constexpr std::size_t largestPooledBlock = 512;
  static constexpr std::size_t pooledAlignment = 16;

private:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t classCount = largestPooledBlock / granule;
  static constexpr std::size_t slabBytes = 64 * 1024;

  // Sits just before every block handed out. A block from a slab has no heap start.
  struct alignas(pooledAlignment) Header {
    std::size_t capacity = 0; // usable bytes
    void* heapStart = nullptr;
  };
  static_assert(sizeof(Header) == pooledAlignment);

  // A freed slab block, linked through its own first bytes.
  struct FreeBlock {
    FreeBlock* next = nullptr;
  };

  // Vulkan's three callbacks, with a KelHostMemory as their user data. A reallocation keeps the
  // block where it is while it is large enough and aligned as asked.
  static void* VKAPI_PTR allocateCallback(void* memory, std::size_t size, std::size_t alignment,
                                          VkSystemAllocationScope scope);
  static void* VKAPI_PTR reallocateCallback(void* memory, void* original, std::size_t size,
                                            std::size_t alignment, VkSystemAllocationScope scope);
  static void VKAPI_PTR freeCallback(void* memory, void* block);

  // The header just before a block handed out.
  static Header* headerOf(void* block) { return static_cast<Header*>(block) - 1; }
  // A block from a free list, the newest slab or the heap; null when the heap has none.
  void* allocate(std::size_t size, std::size_t alignment);
  // Puts a slab block on its free list, or gives a heap block back.
  void release(void* block);

  vk::AllocationCallbacks allocationCallbacks;
  mutable std::mutex mutex; // the driver may allocate and free on threads of its own
  std::array<FreeBlock*, classCount> freeLists = {};
  std::vector<char*> slabs;
  char* slabNext = nullptr; // the unused rest of the newest slab
  char* slabEnd = nullptr;
  std::uint64_t liveBlockCount = 0;
  std::uint64_t heapCallCount = 0;
};
