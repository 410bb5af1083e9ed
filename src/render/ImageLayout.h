// Layout changes of the game's single-level colour images, recorded as pipeline barriers.
#pragma once

#include <vulkan/vulkan.h>

// Records the change of `image` from one layout to another: the accesses before it in
// `sourceStages` are made available, and those after it in `destinationStages` wait for it.
void recordLayoutChange(VkCommandBuffer commands, VkImage image, VkImageLayout from,
                        VkImageLayout to, VkAccessFlags sourceAccess,
                        VkAccessFlags destinationAccess, VkPipelineStageFlags sourceStages,
                        VkPipelineStageFlags destinationStages);
