// The scene's descriptor-set layouts, and allocating and writing sets.
#include "vulkan/DescriptorSets.h"

#include <kel.h>

#include <vector>

namespace {

// Uniform buffers at bindings 0..count-1.
SetBindings uniformBindings(std::uint32_t count) {
  SetBindings bindings;
  for (std::uint32_t binding = 0; binding < count; ++binding) {
    bindings.push_back({binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr});
  }
  return bindings;
}

} // namespace

SetBindings objectSetBindings() { return uniformBindings(4); }

SetBindings skinnedSetBindings() { return uniformBindings(5); }

SetBindings overlaySetBindings() {
  SetBindings bindings = uniformBindings(1);
  bindings.push_back({1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_ALL, nullptr});
  return bindings;
}

VkDescriptorSetLayout createSetLayout(const RenderContext& context, const SetBindings& bindings) {
  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  // Matches the pool's update-after-bind flag, so sets can be rewritten while a frame uses them.
  info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  vkCreateDescriptorSetLayout(context.device, &info, nullptr, &layout);
  return layout;
}

namespace {

// One set of the first layout of `layouts`. A failure is reported at `file` and `line`, the
// caller's: each kind of set names its own allocator.
VkDescriptorSet allocateSet(const RenderContext& context,
                            const std::vector<VkDescriptorSetLayout>& layouts, const char* file,
                            int line) {
  VkDescriptorSetAllocateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = context.descriptorPool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = layouts.data();
  VkDescriptorSet set = VK_NULL_HANDLE;
  kelCheckVkResultAt(vkAllocateDescriptorSets(context.device, &info, &set),
                     KelCheckForm::errorsOnly, file, line);
  return set;
}

} // namespace

VkDescriptorSet allocateObjectSet(const RenderContext& context) {
  return allocateSet(context, context.objectSetLayouts, __FILE__, __LINE__);
}

VkDescriptorSet allocateSkinnedSet(const RenderContext& context) {
  return allocateSet(context, context.skinnedSetLayouts, __FILE__, __LINE__);
}

VkDescriptorSet allocateOverlaySet(const RenderContext& context) {
  return allocateSet(context, context.overlaySetLayouts, __FILE__, __LINE__);
}

void writeUniformBinding(const RenderContext& context, VkDescriptorSet set, VkBuffer buffer,
                         std::uint32_t binding) {
  // A set whose allocation failed has been reported already; there is nothing to write.
  if (set == VK_NULL_HANDLE) return;
  const VkDescriptorBufferInfo whole = {buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet write = {};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &whole;
  vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
}

void writeTextureBinding(VkDevice device, VkDescriptorSet set, const VkDescriptorImageInfo& image) {
  if (set == VK_NULL_HANDLE) return;
  VkWriteDescriptorSet write = {};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = 1;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}
