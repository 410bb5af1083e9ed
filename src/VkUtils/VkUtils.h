// Queue-family choice, the scene's descriptor-set layouts and the descriptor-set functions.
#pragma once

#include "VkUtils/RenderContext.h"

#include <cstdint>
#include <optional>
#include <vector>

// The descriptor sets the pool holds. Each may be of any of the three layouts, so the pool has
// descriptors for that many of the largest: five uniform buffers (skinned objects) and a
// texture (overlay objects) each.
inline constexpr std::uint32_t descriptorPoolSets = 500;
inline constexpr std::uint32_t uniformBuffersPerSet = 5;
inline constexpr std::uint32_t texturesPerSet = 1;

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

// A layout of `bindingCount` uniform buffers at bindings 0..n-1, for an update-after-bind pool.
VkDescriptorSetLayout createSetLayout(const RenderContext& context, std::uint32_t bindingCount);

// The overlay layout: the uniform buffer at 0 and the overlay's texture at 1.
VkDescriptorSetLayout createOverlaySetLayout(const RenderContext& context);

// One set of the object layout (4 uniform buffers) from the context's pool. A failure is
// reported by the result check and gives a null set.
VkDescriptorSet allocateObjectSet(const RenderContext& context);

// One set of the skinned layout (5 uniform buffers).
VkDescriptorSet allocateSkinnedSet(const RenderContext& context);

// One set of the overlay layout (uniform buffer and texture).
VkDescriptorSet allocateOverlaySet(const RenderContext& context);

// Points one uniform-buffer binding of a set at the whole of a buffer.
void writeUniformBinding(const RenderContext& context, VkDescriptorSet set, VkBuffer buffer,
                         std::uint32_t binding);

// Points binding 1 of an overlay set at a picture (combined image sampler).
void writeTextureBinding(VkDevice device, VkDescriptorSet set, const VkDescriptorImageInfo& image);
