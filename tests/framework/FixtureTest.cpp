// The fixture's own promise: the validation layer, synchronisation checks included, is watching,
// and the framework's messenger relays what it finds.
#include "VulkanFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class FrameworkFixture : public KelVulkanTest {
protected:
  // True when one of the messages carries the id.
  static bool mentions(const std::vector<std::string>& messages, const std::string& id) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(id) != std::string::npos; });
  }
};

TEST_F(FrameworkFixture, ValidationLayerReportsInvalidUsage) {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;  // not allowed
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  vkCreateBuffer(device, &info, nullptr, &buffer);
  vkDestroyBuffer(device, buffer, nullptr);
  EXPECT_TRUE(mentions(takeValidationMessages(), "VUID-VkBufferCreateInfo-size-00912"));
}

TEST_F(FrameworkFixture, SynchronisationChecksAreOn) {
  initFramework();
  const VkBuffer source = kelCreateHostCoherentBufferWithBackingMemory(
      64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  const VkBuffer target = kelCreateHostCoherentBufferWithBackingMemory(
      64, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  // Two copies into the same bytes without a barrier between them. The framework's messenger
  // logs the finding too; that line is not wanted in the test's output.
  testing::internal::CaptureStdout();
  runCommands([&](VkCommandBuffer commandBuffer) {
    const VkBufferCopy region = {0, 0, 64};
    vkCmdCopyBuffer(commandBuffer, source, target, 1, &region);
    vkCmdCopyBuffer(commandBuffer, source, target, 1, &region);
  });
  testing::internal::GetCapturedStdout();
  kelDestroyHostCoherentBufferAndItsBackingMemory(source);
  kelDestroyHostCoherentBufferAndItsBackingMemory(target);
  EXPECT_TRUE(mentions(takeValidationMessages(), "SYNC-HAZARD-WRITE-AFTER-WRITE"));
}

TEST_F(FrameworkFixture, FrameworkMessengerLogsValidationErrors) {
  initFramework();
  testing::internal::CaptureStdout();
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  vkCreateBuffer(device, &info, nullptr, &buffer);
  vkDestroyBuffer(device, buffer, nullptr);
  const std::string output = testing::internal::GetCapturedStdout();
  takeValidationMessages();
  EXPECT_EQ(output.rfind("\nERROR:   messageIdNumber[", 0), 0u) << output;
  EXPECT_NE(output.find("], messageIdName[VUID-VkBufferCreateInfo-size-00912], message["),
            std::string::npos)
      << output;
}

}  // namespace
