// The choices start-up makes from what the machine offers: the device, the surface format, the
// swapchain's size and transform.
#pragma once

#include "vulkan/QueueFamily.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <vector>

// The index of the first device in the list with a family that does graphics and presents.
std::optional<std::uint32_t> firstPresentingDevice(
    const std::vector<std::vector<QueueFamilyCandidate>>& familiesPerDevice);

// The first sRGB 8-bit BGRA or RGBA format in the sRGB colour space, else the first offered.
VkSurfaceFormatKHR pickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& offered);

// The settings' window size clamped into the surface's [minImageExtent, maxImageExtent]; a
// negative size counts as 0 and is clamped like any other.
VkExtent2D clampSwapchainExtent(int width, int height,
                                 const VkSurfaceCapabilitiesKHR& capabilities);

// Whether the device can make images and framebuffers of this size.
bool extentFitsDevice(VkExtent2D extent, const VkPhysicalDeviceLimits& limits);

// The device to render on; fatal when none can present to the surface.
std::uint32_t choosePhysicalDevice(const std::vector<VkPhysicalDevice>& devices,
                                   VkSurfaceKHR surface);
// The swapchain's format; fatal when the surface offers none.
VkSurfaceFormatKHR chooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
// The surface's current transform, for the swapchain's pre-transform.
VkSurfaceTransformFlagBitsKHR readCurrentTransform(VkPhysicalDevice physicalDevice,
                                                   VkSurfaceKHR surface);
