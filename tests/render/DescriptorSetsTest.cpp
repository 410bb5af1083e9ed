// Descriptor-set allocation that the driver refuses, under the validation layer: each kind of set
// reports the failure at its own allocator, and gives a null set.
//
// Lavapipe allocates every set it is asked for, whatever its pool holds, so its refusal is made
// here: this program's own vkAllocateDescriptorSets stands where the game's calls reach Vulkan,
// and passes every call on to the real one (the Vulkan loader's) unless a test asks for a refusal.
// It is a program of its own so that no other test runs beside the stand-in.
#include "RenderFixture.h"

#include "vulkan/DescriptorSets.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// What the driver answers to the next allocations; VK_SUCCESS: the real driver's answer.
VkResult driverRefusal = VK_SUCCESS;

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkAllocateDescriptorSets(
    VkDevice device, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
  if (driverRefusal != VK_SUCCESS) {
    // A failed allocation leaves every set null.
    for (std::uint32_t i = 0; i < info->descriptorSetCount; ++i) sets[i] = VK_NULL_HANDLE;
    return driverRefusal;
  }
  static const auto real = reinterpret_cast<PFN_vkAllocateDescriptorSets>(
      dlsym(RTLD_NEXT, "vkAllocateDescriptorSets"));
  return real(device, info, sets);
}

namespace {

class DescriptorSetAllocation : public RenderTest {
protected:
  void TearDown() override {
    driverRefusal = VK_SUCCESS;
    RenderTest::TearDown();
  }
};

// The lines of a source file of the game, from the repository (the fixture's working directory).
std::vector<std::string> sourceLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

} // namespace

TEST_F(DescriptorSetAllocation, EachAllocatorReportsARefusalAtItsOwnLine) {
  const std::vector<std::string> source = sourceLines("src/vulkan/DescriptorSets.cpp");
  ASSERT_FALSE(source.empty());
  const std::regex report(
      "ERROR: Vulkan operation was not successful with error code VK_ERROR_OUT_OF_POOL_MEMORY "
      "\\(in DescriptorSets\\.cpp at line #([0-9]+)\\)\n");
  const struct {
    const char* kind;
    VkDescriptorSet (*allocate)(const RenderContext&);
    const char* layouts; // what the reported line of the source allocates from
  } cases[] = {
      {"object", allocateObjectSet, "context.objectSetLayouts"},
      {"skinned", allocateSkinnedSet, "context.skinnedSetLayouts"},
      {"overlay", allocateOverlaySet, "context.overlaySetLayouts"},
  };
  std::set<int> reportedLines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The driver's own answer first: a set, and nothing written.
    testing::internal::CaptureStdout();
    EXPECT_NE(c.allocate(context), VK_NULL_HANDLE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    driverRefusal = VK_ERROR_OUT_OF_POOL_MEMORY;
    testing::internal::CaptureStdout();
    const VkDescriptorSet set = c.allocate(context);
    const std::string log = testing::internal::GetCapturedStdout();
    driverRefusal = VK_SUCCESS;
    EXPECT_EQ(set, VK_NULL_HANDLE);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(log, found, report)) << log;
    const int line = std::stoi(found[1].str());
    ASSERT_GE(line, 1);
    ASSERT_LE(static_cast<std::size_t>(line), source.size());
    EXPECT_NE(source[line - 1].find(c.layouts), std::string::npos)
        << "line " << line << " is: " << source[line - 1];
    reportedLines.insert(line);
  }
  EXPECT_EQ(reportedLines.size(), 3u);
}
