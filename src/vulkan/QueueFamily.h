// The choice of the queue family the game renders and presents on.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <vector>

// What the family choice needs to know of one queue family.
struct QueueFamilyCandidate {
  VkQueueFlags flags = 0;
  bool canPresent = false;
};

// The first family, in order, that does graphics and can present to the surface.
std::optional<std::uint32_t> firstGraphicsPresentFamily(
    const std::vector<QueueFamilyCandidate>& families);

// The device's families as candidates for presenting to `surface`.
std::vector<QueueFamilyCandidate> queryQueueFamilyCandidates(VkPhysicalDevice physicalDevice,
                                                             VkSurfaceKHR surface);

// The queue family the game renders and presents on; fatal when the device has none.
std::uint32_t chooseQueueFamily(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
