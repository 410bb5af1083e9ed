// The game's own Vulkan objects: instance, surface, device, queue, swapchain and depth image,
// handed to the framework (the descriptor pool and layouts follow, DescriptorPool.h).
#pragma once

#include "files/Settings.h"
#include "vulkan/RenderContext.h"

#include <kel.h>

#include <cstdint>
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

// Creates every Vulkan object of the game up to the framework's initialisation, in order. With
// `readableFrames` the swapchain's images can also be copied from, where the surface allows it.
VulkanSetup bootstrapVulkan(GLFWwindow* window, const Settings& settings, bool readableFrames = false);

// Destroys the swapchain, the device, the surface and the instance, in that order.
void destroyVulkan(const RenderContext& context);
