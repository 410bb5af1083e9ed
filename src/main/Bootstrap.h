// The game's own Vulkan objects: instance, surface, device, queue, swapchain and depth image,
// handed to the framework, then the descriptor pool and layouts gathered in the RenderContext.
#pragma once

#include "main/Settings.h"
#include "vulkan/RenderContext.h"
#include "vulkan/DescriptorSets.h"
#include "vulkan/QueueFamily.h"

#include <kel.h>

#include <cstdint>
#include <optional>
#include <vector>

struct VulkanSetup {
  RenderContext context = {}; // pool and layouts are filled by createDescriptorObjects
  std::uint32_t queueFamily = 0;
  VkSurfaceFormatKHR surfaceFormat = {};
  std::vector<VkImage> swapchainImages;
  VkImage depthImage = VK_NULL_HANDLE; // one depth image serves every framebuffer
  VkExtent2D swapchainExtent = {};     // the settings' size, clamped to what the surface holds
  KelSwapchainConfig swapchainConfig = {}; // kept alive until shutdown
  bool framesReadable = false; // the swapchain's images can be copied from, for screenshots
};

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

// Creates every Vulkan object of the game up to the framework's initialisation, in order. With
// `readableFrames` the swapchain's images can also be copied from, where the surface allows it.
VulkanSetup bootstrapVulkan(GLFWwindow* window, const Settings& settings, bool readableFrames = false);

// Creates the descriptor pool of descriptorPoolSets sets and the three descriptor-set layouts.
void createDescriptorObjects(VulkanSetup& setup);

// Writes "Destroying Descriptor Pool", then destroys the descriptor pool (and with it every set)
// and the layouts of the object, skinned and overlay lists, in that order.
void destroyDescriptorResources(const RenderContext& context);

// Destroys the swapchain, the device, the surface and the instance, in that order.
void destroyVulkan(const RenderContext& context);
