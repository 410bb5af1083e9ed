// The game's swapchain and its depth image, handed to the framework: made at start-up at the
// settings' size, and made again at the window's size when the window changes.
#pragma once

#include "vulkan/VulkanSetup.h"

// Start-up cannot go on without an object whose creation failed: every later call would be
// handed its null handle (with no Vulkan driver at all, the surface call then aborts the
// process). The result check has written its line; this stops with one naming what failed.
void stopUnlessCreated(VkResult result, const char* what);

// The swapchain at setup.swapchainExtent (retiring `oldSwapchain`, null at start-up), its
// images, the depth image and their description for the framework. With `logged` each step
// writes its start-up lines; a re-creation writes only errors.
void createSwapchainObjects(VulkanSetup& setup, VkSurfaceTransformFlagBitsKHR transform,
                            VkSwapchainKHR oldSwapchain, bool logged);

// A new swapchain at the framebuffer's size, within the surface's bounds, handed to the
// framework; the old swapchain and depth image are destroyed once the framework has let go of
// them. The new extent.
VkExtent2D recreateSwapchain(VulkanSetup& setup, int width, int height);
