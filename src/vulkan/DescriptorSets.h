// The scene's descriptor pool size, its three descriptor-set layouts, and allocating and writing
// sets.
#pragma once

#include "vulkan/RenderContext.h"

#include <cstdint>
#include <vector>

// The descriptor sets the pool holds. Each may be of any of the three layouts, so the pool has
// descriptors for that many of the largest: five uniform buffers (skinned objects) and a
// texture (overlay objects) each.
inline constexpr std::uint32_t descriptorPoolSets = 500;
inline constexpr std::uint32_t uniformBuffersPerSet = 5;
inline constexpr std::uint32_t texturesPerSet = 1;

// The bindings of each kind of set, described once: the game's layouts below and the pipelines'
// records (render/Pipelines.cpp) are both made from them. Every binding is visible to all stages.
using SetBindings = std::vector<VkDescriptorSetLayoutBinding>;
// An object's set: its uniforms, then the directional, point and spot lights. A particle
// system's set has the same four uniform buffers (positions, colours, camera, one unused).
SetBindings objectSetBindings();
// A skinned object's set: an object's four, then its bones.
SetBindings skinnedSetBindings();
// The overlay's set: the uniform buffer at 0 and the overlay's texture at 1.
SetBindings overlaySetBindings();

// A layout of the bindings, for an update-after-bind pool.
VkDescriptorSetLayout createSetLayout(const RenderContext& context, const SetBindings& bindings);

// One set of the object layout (4 uniform buffers) from the context's pool. A failure is
// reported by the result check at this allocator's own line (each of the three has its own) and
// gives a null set.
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
