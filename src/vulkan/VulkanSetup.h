// The game's own Vulkan objects, from the instance to the swapchain's depth image, as start-up
// made them and the window's changes remade the swapchain.
#pragma once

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
  // The settings' size at start, the window's once it changed; within the surface's bounds.
  VkExtent2D swapchainExtent = {};
  KelSwapchainConfig swapchainConfig = {}; // kept alive until shutdown
  bool framesReadable = false; // the swapchain's images can be copied from, for screenshots
};
