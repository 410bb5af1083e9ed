// The scene's descriptor pool and set layouts.
#include "vulkan/DescriptorPool.h"

#include "log/LogSink.h"
#include "vulkan/DescriptorSets.h"

#include <kel.h>

#include <vector>

void createDescriptorObjects(RenderContext& context) {
  // Sized for every set the pool allows, whatever their layouts: a driver that holds the pool to
  // its sizes then never runs out of descriptors before it runs out of sets.
  const std::vector<VkDescriptorPoolSize> sizes = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, descriptorPoolSets * uniformBuffersPerSet},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, descriptorPoolSets * texturesPerSet}};

  VkDescriptorPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Sets are rewritten every frame while the previous frame's commands may still hold them.
  info.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
  info.maxSets = descriptorPoolSets;
  info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  kelCheckVkResultWithStatus(
      vkCreateDescriptorPool(context.device, &info, nullptr, &context.descriptorPool));

  context.objectSetLayouts = {createSetLayout(context, objectSetBindings())};
  context.skinnedSetLayouts = {createSetLayout(context, skinnedSetBindings())};
  context.overlaySetLayouts = {createSetLayout(context, overlaySetBindings())};
}

void destroyDescriptorResources(const RenderContext& context) {
  logSink() << "Destroying Descriptor Pool\n";
  vkDestroyDescriptorPool(context.device, context.descriptorPool, nullptr);
  for (auto* layouts : {&context.objectSetLayouts, &context.skinnedSetLayouts,
                        &context.overlaySetLayouts}) {
    for (VkDescriptorSetLayout layout : *layouts) {
      vkDestroyDescriptorSetLayout(context.device, layout, nullptr);
    }
  }
}
