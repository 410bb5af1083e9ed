// The rules that pick the device, the queue family and the surface format, on plain lists.
#include "vulkan/DeviceChoice.h"

#include <gtest/gtest.h>

namespace {
constexpr VkQueueFlags graphics = VK_QUEUE_GRAPHICS_BIT;
// Lacks the graphics bit, so a family with these flags fails the graphics half of the rule even
// when it can present.
constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
} // namespace

// The answer is a position in the list, and a family counts only when it does both itself.
// Position 0 is a real answer, so the lack of a match is std::nullopt rather than a number.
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
  // Each inner list is one device's families, and the answer is the device's position, not the
  // family's. Device 0 draws but cannot present; device 1 qualifies through its second family.
  EXPECT_EQ(firstPresentingDevice({{{graphics, false}}, {{compute, true}, {graphics, true}}}), 1u);
  EXPECT_EQ(firstPresentingDevice({{{graphics, true}}, {{graphics, true}}}), 0u);
  // Graphics on one device and presentation on another do not add up: a single family must have
  // both.
  EXPECT_EQ(firstPresentingDevice({{{graphics, false}}, {{compute, true}}}), std::nullopt);
  EXPECT_EQ(firstPresentingDevice({}), std::nullopt);
}

TEST(DeviceChoice, SurfaceFormatPrefersTheFirstSrgbEightBitFormat) {
  constexpr VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  constexpr VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  struct Case {
    const char* name;
    std::vector<VkSurfaceFormatKHR> offered;
    VkFormat chosen;
  };
  // Order in the list decides between two sRGB formats, and an sRGB format counts only together
  // with the sRGB nonlinear colour space. Without such a pair the first entry is taken.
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
  for (const auto& c : cases) EXPECT_EQ(pickSurfaceFormat(c.offered).format, c.chosen) << c.name;
}

TEST(DeviceChoice, SwapchainSizeIsClampedIntoWhatTheSurfaceHolds) {
  // A surface that takes anything from 64x32 to 4096x2048, and one fixed to its window's size.
  VkSurfaceCapabilitiesKHR ranged = {};
  ranged.minImageExtent = {64, 32};
  ranged.maxImageExtent = {4096, 2048};
  VkSurfaceCapabilitiesKHR fixed = {};
  // Equal bounds leave one possible size, so a width of 70000 comes out as 4464.
  fixed.minImageExtent = fixed.maxImageExtent = {4464, 768};
  struct Case {
    const char* name;
    int width;
    int height;
    const VkSurfaceCapabilitiesKHR& surface;
    VkExtent2D chosen;
  };
  // Width and height are clamped separately. A negative size must meet the lower bound: -1280
  // turned into an unsigned number first would be 4294966016 and come out as 4096 instead of 64.
  const Case cases[] = {
      {"inside is kept", 1280, 768, ranged, {1280, 768}},
      {"the bounds themselves are kept", 4096, 32, ranged, {4096, 32}},
      {"too wide", 5000, 768, ranged, {4096, 768}},
      {"too high", 1280, 3000, ranged, {1280, 2048}},
      {"too small", 10, 1, ranged, {64, 32}},
      {"zero", 0, 0, ranged, {64, 32}},
      {"negative", -1280, -768, ranged, {64, 32}},
      {"largest int", 2147483647, 2147483647, ranged, {4096, 2048}},
      {"a window the server made narrower", 70000, 768, fixed, {4464, 768}},
  };
  for (const auto& c : cases) {
    const VkExtent2D extent = clampSwapchainExtent(c.width, c.height, c.surface);
    EXPECT_EQ(extent.width, c.chosen.width) << c.name;
    EXPECT_EQ(extent.height, c.chosen.height) << c.name;
  }
}

TEST(DeviceChoice, SwapchainSizeMustFitTheDevicesImagesAndFramebuffers) {
  VkPhysicalDeviceLimits limits = {};
  limits.maxImageDimension2D = 16384;
  limits.maxFramebufferWidth = 16384;
  // Lower than the image limit, so the height 8193 below is refused on account of the framebuffer
  // alone.
  limits.maxFramebufferHeight = 8192;
  EXPECT_TRUE(extentFitsDevice({1280, 768}, limits));
  EXPECT_TRUE(extentFitsDevice({16384, 8192}, limits));
  EXPECT_FALSE(extentFitsDevice({16385, 768}, limits));
  EXPECT_FALSE(extentFitsDevice({1280, 8193}, limits));
  limits.maxFramebufferWidth = 32768; // images are then the narrower limit
  // 20000 fits the framebuffer's 32768 but not the image's 16384; both limits must hold.
  EXPECT_FALSE(extentFitsDevice({20000, 768}, limits));
}
