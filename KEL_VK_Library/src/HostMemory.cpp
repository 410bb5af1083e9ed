// Allocation callbacks that keep small freed blocks by size.
#include "HostMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Serves Vulkan's allocation callbacks from size-classed free lists, then from the newest slab,
// and sends large or strongly aligned requests to the heap. The header before each block tells
// release which route it came from, so a free needs only the pointer. Slab blocks go back to their
// free list and their memory stays held until destruction. One mutex guards the lists, slabs and
// counters.
KelHostMemory::KelHostMemory()
    : allocationCallbacks(this, &KelHostMemory::allocateCallback,
                          &KelHostMemory::reallocateCallback, &KelHostMemory::freeCallback) {}

KelHostMemory::~KelHostMemory() {
  // The alignment has to match the one given to operator new. Heap blocks are not tracked here, so
  // only release frees them.
  for (char* slab : slabs) ::operator delete(slab, std::align_val_t{pooledAlignment});
}

std::uint64_t KelHostMemory::liveBlocks() const {
  const std::lock_guard lock(mutex);
  return liveBlockCount;
}

std::uint64_t KelHostMemory::heapCalls() const {
  const std::lock_guard lock(mutex);
  return heapCallCount;
}

void* KelHostMemory::allocate(std::size_t size, std::size_t alignment) {
  const std::lock_guard lock(mutex);
  ++liveBlockCount;
  if (size <= largestPooledBlock && alignment <= pooledAlignment) {
    // Rounds up to 16-byte classes: sizes 0 to 16 give class 0, 17 gives class 1 with capacity 32
    // and a stride of 48.
    const std::size_t sizeClass = size == 0 ? 0 : (size - 1) / granule;
    if (FreeBlock* block = freeLists[sizeClass]) {
      // The header still holds this class's capacity from the first carving, so it is not written
      // again.
      freeLists[sizeClass] = block->next;
      return block;
    }
    const std::size_t capacity = (sizeClass + 1) * granule;
    const std::size_t stride = sizeof(Header) + capacity;
    if (slabNext == nullptr || static_cast<std::size_t>(slabEnd - slabNext) < stride) {
      char* slab = static_cast<char*>(
          ::operator new(slabBytes, std::align_val_t{pooledAlignment}, std::nothrow));
      ++heapCallCount;
      // The driver calling in cannot take an exception: every failure is a null block.
      try {
        // Joins a failed slab with a failed push_back, so one handler undoes both before slabNext
        // changes.
        if (slab == nullptr) throw std::bad_alloc();
        slabs.push_back(slab);
      } catch (const std::bad_alloc&) {
        ::operator delete(slab, std::align_val_t{pooledAlignment});
        --liveBlockCount;
        return nullptr;
      }
      slabNext = slab;
      slabEnd = slab + slabBytes;
    }
    auto* header = new (slabNext) Header{capacity, nullptr};
    slabNext += stride;
    return header + 1;
  }

  // Too large or too aligned for a slab: the header goes just before the aligned block.
  const std::size_t blockAlignment = std::max(alignment, pooledAlignment);
  const std::size_t offset = std::max(blockAlignment, sizeof(Header));
  // aligned_alloc wants a multiple of the alignment: size 1000 at alignment 64 gives offset 64 and
  // total 1088.
  const std::size_t total = (offset + size + blockAlignment - 1) / blockAlignment * blockAlignment;
  ++heapCallCount;
  char* start = static_cast<char*>(std::aligned_alloc(blockAlignment, total));
  if (start == nullptr) {
    --liveBlockCount;
    return nullptr;
  }
  char* block = start + offset;
  new (headerOf(block)) Header{size, start};
  return block;
}

void KelHostMemory::release(void* block) {
  const std::lock_guard lock(mutex);
  --liveBlockCount;
  Header* header = headerOf(block);
  if (header->heapStart != nullptr) {
    std::free(header->heapStart);
    return;
  }
  // Reverses the rounding in allocate: capacity 32 gives class 1.
  const std::size_t sizeClass = header->capacity / granule - 1;
  auto* freed = new (block) FreeBlock{freeLists[sizeClass]};
  freeLists[sizeClass] = freed;
}

void* VKAPI_PTR KelHostMemory::allocateCallback(void* memory, std::size_t size,
                                                std::size_t alignment, VkSystemAllocationScope) {
  return static_cast<KelHostMemory*>(memory)->allocate(size, alignment);
}

void* VKAPI_PTR KelHostMemory::reallocateCallback(void* memory, void* original, std::size_t size,
                                                  std::size_t alignment, VkSystemAllocationScope) {
  // Takes no lock here, because allocate and release each lock the non-recursive mutex themselves.
  auto* self = static_cast<KelHostMemory*>(memory);
  if (original == nullptr) return self->allocate(size, alignment);
  if (size == 0) {
    self->release(original);
    return nullptr;
  }
  const std::size_t capacity = headerOf(original)->capacity;
  if (size <= capacity && reinterpret_cast<std::uintptr_t>(original) % alignment == 0) {
    return original;
  }
  // On failure the original block is left as it was, as Vulkan expects.
  void* moved = self->allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  // A move made only for alignment may have a capacity above the new size, hence the smaller of
  // the two.
  std::memcpy(moved, original, std::min(capacity, size));
  self->release(original);
  return moved;
}

void VKAPI_PTR KelHostMemory::freeCallback(void* memory, void* block) {
  // Vulkan may pass null, which has no header to read.
  if (block != nullptr) static_cast<KelHostMemory*>(memory)->release(block);
}
