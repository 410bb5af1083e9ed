// Buffers and images with framework-owned memory, and the built-in test mesh.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The 256 bytes let a full pattern hold each byte value exactly once. The number is also written
// out in the expected text of the oversized copy (257 against 256), so changing it means changing
// that text too.
constexpr VkDeviceSize bufferSize = 256;

// Bytes 0, 1, 2, ... starting at first, wrapping at 256.
std::vector<uint8_t> pattern(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  // The counter is itself a uint8_t, which gives the wrap without a modulo: pattern(256, 7) runs
  // from 7 to 255 and then from 0 to 6.
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Records a barrier that moves the colour image from one layout to another, ahead of transfers.
void changeLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout from,
                  VkImageLayout to, VkPipelineStageFlags after, VkAccessFlags written,
                  VkAccessFlags used) {
  // The range covers mip level 0 and array layer 0 only, which is all these tests copy. Both queue
  // families are ignored, so no ownership moves between queues.
  const VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                        nullptr,
                                        written,
                                        used,
                                        from,
                                        to,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        image,
                                        {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
  // The waiting stage is fixed to transfer, so the access flags in used must be transfer reads or
  // writes. The caller picks after and written to match the work that came before.
  vkCmdPipelineBarrier(commandBuffer, after, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

// Shared base for the memory and mesh tests. filledBuffer goes through the framework's own create
// and copy calls, while mappedBytes maps memory directly with Vulkan, so a result can be checked
// without relying on the code under test.
class FrameworkMemory : public KelVulkanTest {
protected:
  // A framework buffer the GPU can copy from, filled with a known pattern.
  VkBuffer filledBuffer(const std::vector<uint8_t>& bytes) {
    // The buffer is bufferSize long whatever the length of bytes. A shorter pattern leaves the
    // tail unwritten, and a longer one is reported and not copied. The test that calls this has to
    // destroy the buffer through the framework.
    const VkBuffer buffer = kelCreateHostCoherentBufferWithBackingMemory(
        bufferSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    kelCopyDataIntoHostCoherentBuffer(buffer, bytes.data(), bytes.size());
    return buffer;
  }

  // The whole of a framework-owned memory object, read through a mapping.
  std::vector<uint8_t> mappedBytes(VkDeviceMemory memory, size_t count) {
    void* mapped = nullptr;
    // The memory must be host visible and not mapped at the moment. No range is invalidated before
    // the read, so this relies on coherent memory. The mapping may be longer than count, since an
    // allocation can be larger than what it backs.
    EXPECT_EQ(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    std::vector<uint8_t> bytes(count);
    // The bytes are copied out before unmapping because the mapped pointer is invalid afterwards.
    std::memcpy(bytes.data(), mapped, count);
    vkUnmapMemory(device, memory);
    return bytes;
  }
};

// Checks the copy twice on the same buffer: once over its full length, then with a short source,
// where the untouched tail matters as much as the new start.
TEST_F(FrameworkMemory, CopiedBytesReachTheStartOfTheBuffer) {
  initFramework();
  const std::vector<uint8_t> first = pattern(bufferSize, 0);
  const VkBuffer buffer = filledBuffer(first);
  EXPECT_EQ(readBuffer(buffer, bufferSize), first);

  // A shorter copy overwrites only the start.
  const std::vector<uint8_t> second = pattern(16, 100);
  kelCopyDataIntoHostCoherentBuffer(buffer, second.data(), second.size());
  std::vector<uint8_t> expected = first;
  // Bytes 0 to 15 become 100 to 115, and bytes 16 to 255 keep their first values.
  std::copy(second.begin(), second.end(), expected.begin());
  EXPECT_EQ(readBuffer(buffer, bufferSize), expected);

  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
  // The destroyed handle serves only as a map key here and is not passed to Vulkan again.
  EXPECT_EQ(kelState().bufferMemories.count(buffer), 0u);
}

// Follows one buffer from its entry in bufferMemories to the removal of that entry, and compares
// the framework's choice of memory type with the one the fixture's search gives.
TEST_F(FrameworkMemory, BufferMemoryIsTheLowestHostCoherentTypeAndRecordedUntilDestroyed) {
  initFramework();
  const VkBuffer buffer =
      kelCreateHostCoherentBufferWithBackingMemory(bufferSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  // This has to be an ASSERT, since at() in the next check throws when there is no entry.
  ASSERT_EQ(kelState().bufferMemories.count(buffer), 1u);
  // The entry keeps the size that was asked for. The size in the memory requirements may be larger
  // because of alignment, and the limit for copies is the requested one.
  EXPECT_EQ(kelState().bufferMemories.at(buffer).bufferSize, bufferSize);

  VkMemoryRequirements requirements = {};
  vkGetBufferMemoryRequirements(device, buffer, &requirements);
  // Both searches start from the requirements of a real buffer, so the expected index follows the
  // device the test runs on and is not a fixed number.
  const uint32_t wanted =
      memoryTypeIndex(requirements.memoryTypeBits,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  EXPECT_EQ(kelFindHostCoherentMemoryType(requirements, bufferSize), wanted);

  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
  // The whole map has to be empty, not just this key, so the test also fails if initialisation
  // leaves entries of its own in it.
  EXPECT_TRUE(kelState().bufferMemories.empty());
}

// A count of zero is accepted with or without a data pointer. The same null pointer with a count
// of 4 is an error, as the next test shows.
TEST_F(FrameworkMemory, ZeroByteCopyChangesNothingAndSaysNothing) {
  initFramework();
  const std::vector<uint8_t> bytes = pattern(bufferSize, 7);
  const VkBuffer buffer = filledBuffer(bytes);
  // The buffer starts with 7, 8, 9, 10, so if any of these four values were written the final
  // comparison would show it.
  const uint8_t other[4] = {1, 2, 3, 4};
  const KelCapturedReport withData =
      kelCaptureReport([&] { kelCopyDataIntoHostCoherentBuffer(buffer, other, 0); });
  const KelCapturedReport withoutData =
      kelCaptureReport([&] { kelCopyDataIntoHostCoherentBuffer(buffer, nullptr, 0); });
  for (const KelCapturedReport& report : {withData, withoutData}) {
    EXPECT_FALSE(report.thrown) << report.message;
    EXPECT_EQ(report.output, "");
  }
  EXPECT_EQ(readBuffer(buffer, bufferSize), bytes);
  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
}

// Each case breaks one rule and keeps the others, so the expected message can only come from the
// check it names. The buffer is compared after both cases have run.
TEST_F(FrameworkMemory, UnsafeCopiesAreReportedAndCopyNothing) {
  initFramework();
  const std::vector<uint8_t> bytes = pattern(bufferSize, 3);
  const VkBuffer buffer = filledBuffer(bytes);
  // The source really holds 257 bytes, so the only thing wrong with the copy is the size of the
  // destination.
  const std::vector<uint8_t> tooMany = pattern(bufferSize + 1, 50);

  struct Case {
    const char* name;
    const void* data;
    size_t byteCount;
    std::string message;
  };
  // The null case asks for 4 bytes, which would fit, and that leaves the pointer as the only
  // error. The messages are compared in full, numbers included.
  const std::vector<Case> cases = {
      {"no data", nullptr, 4,
       "Invalid data pointer passed to kelCopyDataIntoHostCoherentBuffer(...)"},
      {"more than the buffer holds", tooMany.data(), tooMany.size(),
       "Byte count[257] passed to kelCopyDataIntoHostCoherentBuffer(...) exceeds the buffer's "
       "size[256]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelCapturedReport report =
        kelCaptureReport([&] { kelCopyDataIntoHostCoherentBuffer(buffer, c.data, c.byteCount); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    EXPECT_TRUE(kelIsReportLine(report.output, c.message, "Memory.cpp")) << report.output;
  }
  // A partial copy would show at once: the buffer starts at 3 and the oversized source at 50.
  EXPECT_EQ(readBuffer(buffer, bufferSize), bytes);
  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
}

// A valid buffer that the framework has no entry for gives one error line and no exception, unlike
// the null handle in the next test, which throws.
TEST_F(FrameworkMemory, CopyIntoABufferMadeElsewhereIsLoggedAndSkipped) {
  initFramework();
  const HostBuffer foreign = createHostBuffer(bufferSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  void* mapped = nullptr;
  ASSERT_EQ(vkMapMemory(device, foreign.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  // Fresh device memory has undefined contents, so it is zeroed first. The source starts at 1,
  // which makes each of the 16 bytes that could be written differ from zero.
  std::memset(mapped, 0, bufferSize);
  vkUnmapMemory(device, foreign.memory);

  const std::vector<uint8_t> bytes = pattern(bufferSize, 1);
  const KelCapturedReport report = kelCaptureReport(
      [&] { kelCopyDataIntoHostCoherentBuffer(foreign.buffer, bytes.data(), 16); });
  EXPECT_FALSE(report.thrown) << report.message;
  EXPECT_EQ(report.output,
            "ERROR:   Couldn't find backing memory for the given VkBuffer => Can't copy data. Have "
            "you created the buffer via kelCreateHostCoherentBufferWithBackingMemory(...)?\n");
  EXPECT_EQ(mappedBytes(foreign.memory, bufferSize), std::vector<uint8_t>(bufferSize, 0));

  // The framework holds no record of this buffer, so it has to go back through the fixture that
  // made it.
  destroyHostBuffer(foreign);
}

TEST_F(FrameworkMemory, NullHandlesAreReported) {
  initFramework();
  // A real byte and a count of 1 keep the other arguments of the copy valid, leaving the handle as
  // the only error.
  const uint8_t byte = 0;
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"copy", [&] { kelCopyDataIntoHostCoherentBuffer(VK_NULL_HANDLE, &byte, 1); },
       "Invalid buffer handle passed to kelCopyDataIntoHostCoherentBuffer(...)"},
      {"destroy buffer", [] { kelDestroyHostCoherentBufferAndItsBackingMemory(VK_NULL_HANDLE); },
       "Invalid buffer handle passed to kelDestroyHostCoherentBufferAndItsBackingMemory(...)"},
      {"destroy image", [] { kelDestroyImageAndItsBackingMemory(VK_NULL_HANDLE); },
       "Invalid image handle passed to kelDestroyImageAndItsBackingMemory(...)"},
  };
  // The cases share one initialised framework, so this also shows that each call still checks its
  // handle after an earlier one has thrown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelCapturedReport report = kelCaptureReport(c.operation);
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    EXPECT_TRUE(kelIsReportLine(report.output, c.message, "Memory.cpp")) << report.output;
  }
}

// The first destroy removes the entry from the framework's map. The second finds none, and has to
// stop at a warning without passing the old handle to Vulkan.
TEST_F(FrameworkMemory, DestroyingTwiceWarnsAndLeavesTheDanglingHandleAlone) {
  initFramework();
  const VkBuffer buffer =
      kelCreateHostCoherentBufferWithBackingMemory(bufferSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  const VkImage image =
      kelCreateImageWithBackingMemory(8, 8, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
  // From here on, buffer and image are only values to look up, and no Vulkan call may receive
  // them.
  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
  kelDestroyImageAndItsBackingMemory(image);

  struct Case {
    const char* name;
    std::function<void()> destroyAgain;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"buffer", [&] { kelDestroyHostCoherentBufferAndItsBackingMemory(buffer); },
       "WARNING: VkDeviceMemory for the given VkBuffer not found. Are you sure that you have "
       "created this buffer with kelCreateHostCoherentBufferWithBackingMemory(...)? Are you "
       "sure that you haven't already destroyed this VkBuffer?\n"},
      {"image", [&] { kelDestroyImageAndItsBackingMemory(image); },
       "WARNING: VkDeviceMemory for the given VkImage not found. Are you sure that you have "
       "created this buffer with kelCreateImageWithBackingMemory(...)? Are you sure that you "
       "haven't already destroyed this VkImage?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelCapturedReport again = kelCaptureReport(c.destroyAgain);
    EXPECT_FALSE(again.thrown) << again.message;
    // The output is compared whole, so a second line or a missing line break fails as well.
    EXPECT_EQ(again.output, c.warning);
  }
  // A second destroy of the same handle would be an error of the validation layer, which the
  // fixture turns into a failure.
}

TEST_F(FrameworkMemory, NoHostCoherentTypeIsReportedWithTheRequirements) {
  initFramework();
  VkMemoryRequirements requirements = {};
  requirements.size = 128;
  requirements.alignment = 16;
  // Bit i of this mask allows memory type i. With no bit set, no type can match on any device, so
  // the failure does not depend on the hardware.
  requirements.memoryTypeBits = 0;
  // The brackets hold the alignment, the type bits and the size, in that order, after the size
  // that was passed separately. The values 100, 16, 0 and 128 all differ, so a swap would be
  // noticed.
  const std::string message =
      "ERROR: Couldn't find suitable memory of size[100] and requirements[16, 0, 128]";
  const KelCapturedReport report = kelCaptureReport(
      [&] { kelFindHostCoherentMemoryType(vk::MemoryRequirements(requirements), 100); });
  EXPECT_TRUE(report.thrown);
  EXPECT_EQ(report.message, message);
  // The message carries its own prefix, so the line has it twice.
  EXPECT_TRUE(kelIsReportLine(report.output, message, "Memory.cpp")) << report.output;
}

TEST_F(FrameworkMemory, ImagesComeFromEitherOverloadBeforeAndAfterInitialisation) {
  // Before initialisation only the overload with explicit devices works (the game makes its
  // depth image this way).
  const VkImage early = kelCreateImageWithBackingMemory(
      physicalDevice, device, windowWidth, windowHeight, depthFormat,
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
  EXPECT_NE(early, VK_NULL_HANDLE);
  // The image is entered in the framework's state although the framework is not initialised yet,
  // and the entry has to survive kelInitFramework, as the count of 3 further down requires.
  EXPECT_EQ(kelState().imageMemories.count(early), 1u);
  // This overload takes no devices, so it depends on those that initialisation stores.
  const KelCapturedReport shortBefore = kelCaptureReport([] {
    kelCreateImageWithBackingMemory(4, 4, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
  });
  EXPECT_TRUE(shortBefore.thrown);
  EXPECT_EQ(shortBefore.message, kelNotInitializedMessage);
  EXPECT_TRUE(kelIsReportLine(shortBefore.output, kelNotInitializedMessage, "Memory.cpp"))
      << shortBefore.output;

  // The early depth image serves as the framework's depth attachment.
  glfwInit();  // the report above terminated GLFW, whose clock the frames use
  KelSwapchainConfig config = swapchainConfig(true);
  // Every swapchain image gets the same depth image. The test still owns it and has to keep it
  // alive as long as frames are drawn.
  for (KelSwapchainFramebufferComposition& composition : config.swapchainImages) {
    composition.depthAttachmentImageDetails.image = early;
  }
  ASSERT_TRUE(kelInitFramework(instance, surface, physicalDevice, device, queue, config));

  // Each image is first the target and then the source of a copy, so it needs both usages.
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  const VkImage explicitAfter =
      kelCreateImageWithBackingMemory(physicalDevice, device, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, usage);
  const VkImage shortAfter = kelCreateImageWithBackingMemory(4, 4, VK_FORMAT_R8G8B8A8_UNORM, usage);
  // The three are early, explicitAfter and shortAfter.
  EXPECT_EQ(kelState().imageMemories.size(), 3u);

  // Both images hold what is copied into them: buffer -> image -> buffer.
  constexpr VkDeviceSize imageBytes = 4 * 4 * 4;
  for (VkImage image : {explicitAfter, shortAfter}) {
    // The two images get different bytes, 77 to 140 and 9 to 72, so data left in reused memory
    // from the first round cannot pass for the second.
    const std::vector<uint8_t> bytes = pattern(imageBytes, image == shortAfter ? 9 : 77);
    const VkBuffer upload =
        kelCreateHostCoherentBufferWithBackingMemory(imageBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    kelCopyDataIntoHostCoherentBuffer(upload, bytes.data(), bytes.size());
    const VkBuffer download = kelCreateHostCoherentBufferWithBackingMemory(
        imageBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    runCommands([&](VkCommandBuffer commandBuffer) {
      // Coming from UNDEFINED may discard the old contents, which is fine because the copy
      // overwrites the whole image. Nothing has used the image before, hence the top of the pipe
      // and no access to wait for.
      changeLayout(commandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT);
      // Zero row length and image height mean tightly packed rows: 4 texels of 4 bytes make 16
      // bytes a row and 64 in all. The same region describes the copy back.
      const VkBufferImageCopy region = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                        {0, 0, 0}, {4, 4, 1}};
      vkCmdCopyBufferToImage(commandBuffer, upload, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                             &region);
      // Makes the upload's writes visible to the read that follows. Without it the second copy
      // could run before the first has finished.
      changeLayout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
      vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, download,
                             1, &region);
    });
    EXPECT_EQ(readBuffer(download, imageBytes), bytes);
    kelDestroyHostCoherentBufferAndItsBackingMemory(upload);
    kelDestroyHostCoherentBufferAndItsBackingMemory(download);
  }

  // A frame with the early image as depth attachment.
  kelWaitForNextSwapchainImage();
  kelStartRecordingCommands();
  kelEndRecordingCommandsAndSubmit();
  kelPresentSwapchainImage();
  // Presenting does not wait for the GPU, and an image may not be destroyed while submitted work
  // still uses it.
  vkDeviceWaitIdle(device);

  // This takes away the framework's depth attachment, so no further frame may be drawn in this
  // test.
  for (VkImage image : {early, explicitAfter, shortAfter}) kelDestroyImageAndItsBackingMemory(image);
  EXPECT_TRUE(kelState().imageMemories.empty());
}

// Adds nothing to its base. It gives the mesh tests a suite name of their own and keeps
// mappedBytes within their reach.
class FrameworkBuiltInMesh : public FrameworkMemory {};

// Unlike the image overload without devices, these getters answer with null handles and zero when
// there is no framework yet.
TEST_F(FrameworkBuiltInMesh, ThereIsNoMeshBeforeInitialisation) {
  EXPECT_EQ(kelGetBuiltInMeshVertexBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(kelGetBuiltInMeshIndexBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(kelGetBuiltInMeshIndexCount(), 0u);
}

TEST_F(FrameworkBuiltInMesh, UploadedIndicesAreTwoTrianglesPerPatchCell) {
  initFramework();
  // 32 patches of 3 by 3 cells with 6 indices each make 1728. The assertion guards the fixed sizes
  // used below.
  ASSERT_EQ(kelGetBuiltInMeshIndexCount(), 1728u);
  EXPECT_NE(kelGetBuiltInMeshIndexBuffer(), VK_NULL_HANDLE);

  const std::vector<uint8_t> bytes =
      mappedBytes(*kelState().builtInMesh.indexMemory, 1728 * sizeof(uint32_t));
  std::vector<uint32_t> indices(1728);
  std::memcpy(indices.data(), bytes.data(), bytes.size());

  // These literals pin both ends without the formula in the loop. The last cell is patch 31, row
  // 2, column 2, which starts at 16 * 31 + 4 * 2 + 2 = 506.
  const std::vector<uint32_t> firstTwo = {0, 5, 4, 0, 1, 5};
  const std::vector<uint32_t> lastTwo = {506, 511, 510, 506, 507, 511};
  EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6), firstTwo);
  EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()), lastTwo);

  size_t at = 0;
  for (uint32_t patch = 0; patch < 32; ++patch) {
    for (uint32_t row = 0; row < 3; ++row) {
      for (uint32_t column = 0; column < 3; ++column) {
        // A patch has 4 by 4 vertices, so a + 1 is the next column and a + 4 the next row. Patch
        // 1, row 2, column 1 gives 25, and its cell is 25, 30, 29, 25, 26, 30.
        const uint32_t a = 16 * patch + 4 * row + column;
        const std::vector<uint32_t> cell = {a, a + 5, a + 4, a, a + 1, a + 5};
        ASSERT_EQ(std::vector<uint32_t>(indices.begin() + at, indices.begin() + at + 6), cell)
            << "patch " << patch << " row " << row << " column " << column;
        at += 6;
      }
    }
  }
}

TEST_F(FrameworkBuiltInMesh, UploadedPositionsAreTheTableTurnedHalfwayAboutY) {
  initFramework();
  const std::vector<std::array<float, 3>> table = kelBuiltInMeshPositionTable();
  // 32 patches of 16 vertices. Vertices on shared edges are stored once per patch.
  ASSERT_EQ(table.size(), 512u);

  // The table's own extent, per axis.
  std::array<float, 3> lowest = table[0];
  std::array<float, 3> highest = table[0];
  for (const std::array<float, 3>& p : table) {
    for (int axis = 0; axis < 3; ++axis) {
      lowest[axis] = std::min(lowest[axis], p[axis]);
      highest[axis] = std::max(highest[axis], p[axis]);
    }
  }
  // The x extent is lopsided, so it tells which way the table faces: after the half turn the
  // lowest x would be -0.949096.
  EXPECT_FLOAT_EQ(lowest[0], -0.851324f);
  EXPECT_FLOAT_EQ(highest[0], 0.949096f);
  EXPECT_FLOAT_EQ(lowest[1], -0.483060f);
  EXPECT_FLOAT_EQ(highest[1], 0.399000f);
  EXPECT_FLOAT_EQ(lowest[2], -0.560038f);
  EXPECT_FLOAT_EQ(highest[2], 0.560038f);

  const std::vector<uint8_t> bytes =
      mappedBytes(*kelState().builtInMesh.vertexMemory, 512 * 3 * sizeof(float));
  std::vector<float> uploaded(512 * 3);
  std::memcpy(uploaded.data(), bytes.data(), bytes.size());
  // A half turn about Y takes (x, y, z) to (-x, y, -z). Negating a float is exact, so the values
  // can be compared without a tolerance.
  for (size_t i = 0; i < table.size(); ++i) {
    ASSERT_EQ(uploaded[3 * i + 0], -table[i][0]) << i;
    ASSERT_EQ(uploaded[3 * i + 1], table[i][1]) << i;
    ASSERT_EQ(uploaded[3 * i + 2], -table[i][2]) << i;
  }
}

TEST_F(FrameworkBuiltInMesh, NeighbouringPatchesShareTheirEdges) {
  // Patch-ordered: the last column of a patch is the first column of the next one around the
  // axis, and the last row of a patch is the first row of the one below.
  const std::vector<std::array<float, 3>> table = kelBuiltInMeshPositionTable();
  ASSERT_EQ(table.size(), 512u);
  // The 32 patches lie in 4 bands of 8 sectors, numbered along the band first.
  for (uint32_t band = 0; band < 4; ++band) {
    for (uint32_t sector = 0; sector < 8; ++sector) {
      const uint32_t patch = band * 8 + sector;
      // The remainder closes the ring: sector 7 of band 1 is patch 15, and its neighbour is patch
      // 8, not 16.
      const uint32_t next = band * 8 + (sector + 1) % 8;
      for (uint32_t row = 0; row < 4; ++row) {
        // For patch 15 and row 2 this compares vertex 251 with vertex 136.
        const auto& a = table[16 * patch + 4 * row + 3];
        const auto& b = table[16 * next + 4 * row + 0];
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(a[axis], b[axis], 1e-6f);
      }
      // The last band has nothing below it, and patch + 8 would run past the table.
      if (band + 1 < 4) {
        const uint32_t below = patch + 8;
        for (uint32_t column = 0; column < 4; ++column) {
          // Adding 12 skips three rows of four. For patch 0 and column 2, vertex 14 meets vertex
          // 130, in row 0 of patch 8.
          const auto& a = table[16 * patch + 12 + column];
          const auto& b = table[16 * below + column];
          for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(a[axis], b[axis], 1e-6f);
        }
      }
    }
  }
}

}  // namespace
