// The choice of the queue family the game renders and presents on.
#include "vulkan/QueueFamily.h"

#include <kel.h>

// Picks one queue family that can both draw and present, in two stages: queryQueueFamilyCandidates
// asks Vulkan about the families, and firstGraphicsPresentFamily chooses from that plain data
// without a Vulkan call. A candidate's position in the list is its family index throughout. With a
// transfer-only family, a graphics family that cannot present and a graphics family that can, in
// that order, the answer is 2.
std::optional<std::uint32_t> firstGraphicsPresentFamily(
    const std::vector<QueueFamilyCandidate>& families) {
  for (std::uint32_t index = 0; index < families.size(); ++index) {
    if ((families[index].flags & VK_QUEUE_GRAPHICS_BIT) && families[index].canPresent) return index;
  }
  return std::nullopt;
}

std::vector<QueueFamilyCandidate> queryQueueFamilyCandidates(VkPhysicalDevice physicalDevice,
                                                             VkSurfaceKHR surface) {
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
  std::vector<VkQueueFamilyProperties> properties(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, properties.data());

  std::vector<QueueFamilyCandidate> candidates;
  for (std::uint32_t index = 0; index < count; ++index) {
    QueueFamilyCandidate candidate = {};
    candidate.flags = properties[index].queueFlags;
    // Presentation is only asked of graphics families, as the choice only takes those.
    if (candidate.flags & VK_QUEUE_GRAPHICS_BIT) {
      VkBool32 supported = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, index, surface, &supported);
      candidate.canPresent = supported == VK_TRUE;
    }
    // Families that cannot be chosen are added too: leaving one out would shift the later
    // positions away from Vulkan's family indices.
    candidates.push_back(candidate);
  }
  return candidates;
}

std::uint32_t chooseQueueFamily(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
  const auto family = firstGraphicsPresentFamily(queryQueueFamilyCandidates(physicalDevice, surface));
  if (!family) {
    kelReportError("Unable to find a suitable queue family that supports graphics and "
                   "presentation on the same queue.");
  }
  return *family;
}
