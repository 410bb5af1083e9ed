// The choices start-up makes from what the machine offers.
#include "vulkan/DeviceChoice.h"

#include <kel.h>

#include <algorithm>

// Turns what Vulkan reports into start-up decisions: which device to use, which surface format,
// what swapchain size and which transform. Functions that take a surface run the queries, and two
// of them pass the results to functions working on plain values: choosePhysicalDevice to
// firstPresentingDevice, chooseSurfaceFormat to pickSurfaceFormat. Both pickers take the first
// match, so the order Vulkan reports decides between equals. Nothing is kept between calls.
std::optional<std::uint32_t> firstPresentingDevice(
    const std::vector<std::vector<QueueFamilyCandidate>>& familiesPerDevice) {
  for (std::uint32_t index = 0; index < familiesPerDevice.size(); ++index) {
    if (firstGraphicsPresentFamily(familiesPerDevice[index])) return index;
  }
  return std::nullopt;
}

// Needs a non-empty list, because without an sRGB match it falls back to the first entry.
VkSurfaceFormatKHR pickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& offered) {
  for (const auto& format : offered) {
    const bool srgbFormat =
        format.format == VK_FORMAT_B8G8R8A8_SRGB || format.format == VK_FORMAT_R8G8B8A8_SRGB;
    if (srgbFormat && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return format;
  }
  return offered.front();
}

VkExtent2D clampSwapchainExtent(int width, int height,
                                 const VkSurfaceCapabilitiesKHR& capabilities) {
  const auto clampSide = [](int side, std::uint32_t least, std::uint32_t most) {
    // Negative sides become 0 before the cast; -1 would otherwise turn into 4294967295 and clamp
    // to the largest size.
    const auto wanted = static_cast<std::uint32_t>(std::max(side, 0));
    // std::clamp is undefined when the lower bound exceeds the upper, so the upper is raised if
    // needed: bounds of 200 and 0 give 200.
    return std::clamp(wanted, least, std::max(least, most));
  };
  return {clampSide(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
          clampSide(height, capabilities.minImageExtent.height,
                    capabilities.maxImageExtent.height)};
}

bool extentFitsDevice(VkExtent2D extent, const VkPhysicalDeviceLimits& limits) {
  return extent.width <= limits.maxImageDimension2D &&
         extent.height <= limits.maxImageDimension2D &&
         extent.width <= limits.maxFramebufferWidth &&
         extent.height <= limits.maxFramebufferHeight;
}

std::uint32_t choosePhysicalDevice(const std::vector<VkPhysicalDevice>& devices,
                                   VkSurfaceKHR surface) {
  std::vector<std::vector<QueueFamilyCandidate>> familiesPerDevice;
  for (VkPhysicalDevice device : devices) {
    // One entry per device in the same order, so the chosen index fits `devices` too.
    familiesPerDevice.push_back(queryQueueFamilyCandidates(device, surface));
  }
  const auto chosen = firstPresentingDevice(familiesPerDevice);
  if (!chosen) {
    kelReportError("Unable to find a suitable physical device that supports graphics and "
                   "presentation on the same queue.");
  }
  return *chosen;
}

VkSurfaceFormatKHR chooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
  std::uint32_t count = 0;
  kelCheckVkResult(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr));
  std::vector<VkSurfaceFormatKHR> formats(count);
  kelCheckVkResult(
      vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, formats.data()));
  formats.resize(count);
  // Checked after the trim, so pickSurfaceFormat's fallback has an entry to return.
  if (formats.empty()) kelReportError("Unable to find supported surface formats.");
  return pickSurfaceFormat(formats);
}

VkSurfaceTransformFlagBitsKHR readCurrentTransform(VkPhysicalDevice physicalDevice,
                                                   VkSurfaceKHR surface) {
  VkSurfaceCapabilitiesKHR capabilities = {};
  kelCheckVkResult(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities));
  return capabilities.currentTransform;
}
