// Layout changes of the game's single-level colour images.
#include "render/ImageLayout.h"

void recordLayoutChange(VkCommandBuffer commands, VkImage image, VkImageLayout from,
                        VkImageLayout to, VkAccessFlags sourceAccess,
                        VkAccessFlags destinationAccess, VkPipelineStageFlags sourceStages,
                        VkPipelineStageFlags destinationStages) {
  VkImageMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  // Must be the layout the image is really in, or VK_IMAGE_LAYOUT_UNDEFINED when its contents may
  // be lost.
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // Both ignored: the image stays with its queue family and only the layout changes.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Covers mip level 0 and array layer 0 alone; further levels or layers would keep their old
  // layout.
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(commands, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
}
