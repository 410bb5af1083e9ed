// The picture of a frame as the game presents it.
#include "render/FrameCapture.h"

#include "render/ImageLayout.h"
#include "render/Mesh.h"

#include <kel.h>
#include <stb_image_write.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A host-visible buffer the copy lands in, with its memory mapped.
struct ReadbackBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
};

bool createReadbackBuffer(const RenderContext& context, VkDeviceSize size, ReadbackBuffer& out) {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(context.device, &info, nullptr, &out.buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements requirements = {};
  vkGetBufferMemoryRequirements(context.device, out.buffer, &requirements);
  // Coherent memory: the buffer barrier to the host is all the read needs.
  VkMemoryAllocateInfo allocation = {};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex =
      findMemoryType(context.physicalDevice, requirements.memoryTypeBits,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkPhysicalDeviceMemoryProperties properties = {};
  vkGetPhysicalDeviceMemoryProperties(context.physicalDevice, &properties);
  if (allocation.memoryTypeIndex == properties.memoryTypeCount) return false;
  if (vkAllocateMemory(context.device, &allocation, nullptr, &out.memory) != VK_SUCCESS) return false;
  if (vkBindBufferMemory(context.device, out.buffer, out.memory, 0) != VK_SUCCESS) return false;
  return vkMapMemory(context.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped) == VK_SUCCESS;
}

void destroyReadbackBuffer(const RenderContext& context, ReadbackBuffer& readback) {
  if (readback.mapped != nullptr) vkUnmapMemory(context.device, readback.memory);
  vkDestroyBuffer(context.device, readback.buffer, nullptr);
  vkFreeMemory(context.device, readback.memory, nullptr);
  readback = {};
}

// Records the copy of the presented image into the buffer, leaving the image as it found it.
void recordCopy(VkCommandBuffer commands, const PresentedImage& presented, VkBuffer buffer) {
  recordLayoutChange(commands, presented.image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy region = {};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {presented.extent.width, presented.extent.height, 1};
  vkCmdCopyImageToBuffer(commands, presented.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                         &region);
  // Presentation waits on a semaphore signalled after this batch, which orders it after the
  // transition back.
  recordLayoutChange(commands, presented.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  VkBufferMemoryBarrier toHost = {};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                       nullptr, 1, &toHost, 0, nullptr);
}

// Runs the copy on the queue and waits for it. The frame's own work was submitted before, and
// the queue is idle first so that the copy starts after the render pass has left the image in
// its present layout.
bool copyToBuffer(const RenderContext& context, const PresentedImage& presented, VkBuffer buffer) {
  VkCommandPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = presented.queueFamily;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(context.device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo allocation = {};
  allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocation.commandPool = pool;
  allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocation.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  bool copied = vkAllocateCommandBuffers(context.device, &allocation, &commands) == VK_SUCCESS;
  if (copied) {
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    recordCopy(commands, presented, buffer);
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    copied = vkQueueWaitIdle(context.queue) == VK_SUCCESS &&
             vkQueueSubmit(context.queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
             vkQueueWaitIdle(context.queue) == VK_SUCCESS;
  }
  vkDestroyCommandPool(context.device, pool, nullptr);
  return copied;
}

// Rows of RGB from the image's 4-byte pixels, blue first when the format is.
std::vector<unsigned char> rgbPixels(const unsigned char* pixels, VkExtent2D extent, bool bgra) {
  const std::size_t count = static_cast<std::size_t>(extent.width) * extent.height;
  std::vector<unsigned char> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* pixel = pixels + i * 4;
    rgb[i * 3 + 0] = bgra ? pixel[2] : pixel[0];
    rgb[i * 3 + 1] = pixel[1];
    rgb[i * 3 + 2] = bgra ? pixel[0] : pixel[2];
  }
  return rgb;
}

// Collects what the encoder hands out, piece by piece.
void appendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(context);
  const auto* first = static_cast<const unsigned char*>(data);
  bytes->insert(bytes->end(), first, first + size);
}

// Writes the bytes to `path`, checking every write and the close: a full disk or /dev/full fails
// on one of them. Not blocking on the open, so that a pipe nobody reads fails at once.
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes,
               std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = count < 0 ? std::strerror(errno) : "nothing could be written";
      close(fd);
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  if (close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool isBgra(VkFormat format) {
  return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

} // namespace

bool canCapture(VkFormat format) {
  return isBgra(format) || format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_R8G8B8A8_UNORM;
}

bool captureToPng(const RenderContext& context, const PresentedImage& presented,
                  const std::string& path, std::string& error) {
  if (!canCapture(presented.format)) {
    error = std::string("the swapchain's format ") + std::to_string(presented.format) +
            " is not one a picture can be written from";
    return false;
  }
  const VkDeviceSize size = VkDeviceSize{presented.extent.width} * presented.extent.height * 4;
  ReadbackBuffer readback = {};
  bool done = createReadbackBuffer(context, size, readback);
  if (!done) error = "no host-visible memory to read the picture into";
  if (done && !copyToBuffer(context, presented, readback.buffer)) {
    done = false;
    error = "the copy of the picture failed on the device";
  }
  if (done) {
    const auto rgb = rgbPixels(static_cast<const unsigned char*>(readback.mapped), presented.extent,
                               isBgra(presented.format));
    const int width = static_cast<int>(presented.extent.width);
    // Encoded in memory and written here: the encoder's own file writing checks none of its
    // writes, and would call a picture written to a full disk done.
    std::vector<unsigned char> png;
    if (stbi_write_png_to_func(appendBytes, &png, width, static_cast<int>(presented.extent.height),
                               3, rgb.data(), width * 3) == 0) {
      done = false;
      error = "the picture could not be encoded";
    } else if (!writeFile(path, png, error)) {
      done = false;
    }
  }
  destroyReadbackBuffer(context, readback);
  return done;
}
