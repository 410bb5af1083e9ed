// The allocation callbacks behind the framework's command pool, called as a driver calls them.
#include <HostMemory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr auto scope = VK_SYSTEM_ALLOCATION_SCOPE_OBJECT;

// The memory's three callbacks, called as a driver calls them.
void* allocate(const KelHostMemory& memory, std::size_t size, std::size_t alignment) {
  const vk::AllocationCallbacks& c = memory.callbacks();
  return c.pfnAllocation(c.pUserData, size, alignment, scope);
}

void* reallocate(const KelHostMemory& memory, void* block, std::size_t size, std::size_t alignment) {
  const vk::AllocationCallbacks& c = memory.callbacks();
  return c.pfnReallocation(c.pUserData, block, size, alignment, scope);
}

void release(const KelHostMemory& memory, void* block) {
  const vk::AllocationCallbacks& c = memory.callbacks();
  c.pfnFree(c.pUserData, block);
}

// Whether the block's address is a multiple of the alignment.
bool alignedTo(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

// Fills a block with a pattern that depends on where it is and which block it is.
void fill(void* block, std::size_t size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

// Whether the block still holds the pattern fill wrote.
bool holds(const void* block, std::size_t size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}

struct Request {
  std::size_t size;
  std::size_t alignment;
};

// Slab sizes at and around the class edges, the largest slab block, and heap blocks too large or
// too aligned for a slab.
const Request requests[] = {{1, 1},    {8, 8},     {16, 16},  {17, 8},   {100, 4},
                            {256, 16}, {511, 8},   {512, 16}, {513, 16}, {4096, 8},
                            {24, 32},  {100, 64},  {700, 256}, {65536, 4096}};

TEST(HostMemory, BlocksOfEverySizeAreAlignedAndKeepWhatIsWrittenToThem) {
  KelHostMemory memory;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    const Request& r = requests[i];
    void* block = allocate(memory, r.size, r.alignment);
    ASSERT_NE(block, nullptr) << r.size;
    EXPECT_TRUE(alignedTo(block, r.alignment)) << r.size << " bytes aligned to " << r.alignment;
    fill(block, r.size, static_cast<unsigned char>(i));
    blocks.push_back(block);
  }
  EXPECT_EQ(memory.liveBlocks(), std::size(requests));
  // Written one after another, no block overlaps the next.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_TRUE(holds(blocks[i], requests[i].size, static_cast<unsigned char>(i))) << i;
  }
  for (void* block : blocks) release(memory, block);
  release(memory, nullptr);
  EXPECT_EQ(memory.liveBlocks(), 0u);
}

TEST(HostMemory, FreedSlabBlocksAreHandedOutAgainWithoutTheHeap) {
  KelHostMemory memory;
  // One frame's worth of small blocks of mixed sizes, recorded and freed over and over.
  const auto frame = [&memory] {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < 300; ++i) blocks.push_back(allocate(memory, 8 + i % 250, 8));
    for (void* block : blocks) release(memory, block);
  };
  frame();
  const std::uint64_t warm = memory.heapCalls();
  EXPECT_GT(warm, 0u);
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(memory.heapCalls(), warm);

  // Blocks too large for a slab go to the heap each time.
  release(memory, allocate(memory, 2000, 8));
  EXPECT_EQ(memory.heapCalls(), warm + 1);
}

TEST(HostMemory, ReallocationKeepsTheContentsWhereverTheBlockMoves) {
  KelHostMemory memory;
  void* block = reallocate(memory, nullptr, 20, 8); // no block yet: a new one
  ASSERT_NE(block, nullptr);
  fill(block, 20, 3);

  // Within its size class it stays put.
  EXPECT_EQ(reallocate(memory, block, 30, 8), block);
  EXPECT_TRUE(holds(block, 20, 3));

  // Into a larger class, onto the heap, to a stricter alignment and back into a slab.
  const Request moves[] = {{200, 8}, {5000, 8}, {5000, 128}, {40, 16}};
  std::size_t kept = 20;
  for (const Request& move : moves) {
    block = reallocate(memory, block, move.size, move.alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(alignedTo(block, move.alignment)) << move.size;
    kept = std::min(kept, move.size);
    EXPECT_TRUE(holds(block, kept, 3)) << move.size;
    fill(block, move.size, 3);
    kept = move.size;
  }
  EXPECT_EQ(memory.liveBlocks(), 1u);

  // A size of zero frees the block.
  EXPECT_EQ(reallocate(memory, block, 0, 8), nullptr);
  EXPECT_EQ(memory.liveBlocks(), 0u);
}

} // namespace
