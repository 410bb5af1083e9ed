// The game's own Vulkan objects: instance, surface, device, queue, swapchain and depth image,
// handed to the framework (the descriptor pool and layouts follow, DescriptorPool.h).
#pragma once

#include "files/Settings.h"
#include "vulkan/VulkanSetup.h"

// Creates every Vulkan object of the game up to the framework's initialisation, in order. With
// `readableFrames` the swapchain's images can also be copied from, where the surface allows it.
VulkanSetup bootstrapVulkan(GLFWwindow* window, const Settings& settings, bool readableFrames = false);

// Destroys the swapchain, the device, the surface and the instance, in that order.
void destroyVulkan(const RenderContext& context);
