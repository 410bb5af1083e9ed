// The rules that pick the device, the queue family and the surface format, on plain lists.
#include "Main/Bootstrap.h"

#include <gtest/gtest.h>

namespace {
constexpr VkQueueFlags graphics = VK_QUEUE_GRAPHICS_BIT;
// A family with capabilities but no graphics bit, so a check for merely nonzero flags would
// wrongly accept it.
constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
} // namespace

// Both abilities must sit in the same family. In "none qualifies" one family draws and the other
// presents, and the answer is still nullopt, not a pair.
TEST(DeviceChoice, FamilyMustDoGraphicsAndPresent) {
  struct Case {
    const char* name;
    std::vector<QueueFamilyCandidate> families;
    std::optional<std::uint32_t> chosen;
  };
  const Case cases[] = {
      {"first family qualifies", {{graphics, true}, {graphics, true}}, 0u},
      {"graphics without presentation is passed over", {{graphics, false}, {graphics, true}}, 1u},
      {"presentation without graphics is passed over", {{compute, true}, {graphics, true}}, 1u},
      {"none qualifies", {{graphics, false}, {compute, true}}, std::nullopt},
      {"no families", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(firstGraphicsPresentFamily(c.families), c.chosen) << c.name;
}

TEST(DeviceChoice, FirstDeviceThatCanPresentIsChosen) {
  // The result is the index of the device, not of the family: device 0 can only draw, device 1
  // qualifies through its second family.
  EXPECT_EQ(firstPresentingDevice({{{graphics, false}}, {{compute, true}, {graphics, true}}}), 1u);
  EXPECT_EQ(firstPresentingDevice({{{graphics, true}}, {{graphics, true}}}), 0u);
  // Two devices with one half of the requirement each do not add up to a usable one.
  EXPECT_EQ(firstPresentingDevice({{{graphics, false}}, {{compute, true}}}), std::nullopt);
  EXPECT_EQ(firstPresentingDevice({}), std::nullopt);
}

// Order in the offered list decides between sRGB formats, so RGBA wins over BGRA when listed
// first. Format and colour space must both match; otherwise entry 0 is taken, whatever it is.
TEST(DeviceChoice, SurfaceFormatPrefersTheFirstSrgbEightBitFormat) {
  constexpr VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  constexpr VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  struct Case {
    const char* name;
    std::vector<VkSurfaceFormatKHR> offered;
    VkFormat chosen;
  };
  const Case cases[] = {
      {"only UNORM offered", {{VK_FORMAT_B8G8R8A8_UNORM, srgb}}, VK_FORMAT_B8G8R8A8_UNORM},
      {"RGBA sRGB listed before BGRA sRGB",
       {{VK_FORMAT_R8G8B8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, VK_FORMAT_R8G8B8A8_SRGB},
      {"sRGB after UNORM",
       {{VK_FORMAT_B8G8R8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, VK_FORMAT_B8G8R8A8_SRGB},
      {"sRGB format in another colour space falls back to the first",
       {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, other}},
       VK_FORMAT_A2B10G10R10_UNORM_PACK32},
  };
  // Only the format is compared; the colour space of the picked entry is not checked here.
  for (const auto& c : cases) EXPECT_EQ(pickSurfaceFormat(c.offered).format, c.chosen) << c.name;
}
