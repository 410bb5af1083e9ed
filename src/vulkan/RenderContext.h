// The game layer's Vulkan handles, descriptor pool and descriptor-set layouts, handed by value to
// every function that creates or updates GPU resources. The record owns none of them: the
// shutdown destroys them in its order.
#pragma once

#include <vulkan/vulkan.h>

#include <vector>

struct GLFWwindow;

struct RenderContext {
  VkDevice device = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  std::vector<VkDescriptorSetLayout> objectSetLayouts;  // one layout: 4 uniform buffers
  std::vector<VkDescriptorSetLayout> overlaySetLayouts; // one layout: uniform buffer + texture
  std::vector<VkDescriptorSetLayout> skinnedSetLayouts; // one layout: 5 uniform buffers
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  GLFWwindow* window = nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
};
