// Buffers and images whose device memory the framework allocates, binds, maps and frees.
#include "FrameworkState.h"

#include "log/LogSink.h"

#include <algorithm>
#include <cstring>
#include <string>

uint32_t kelFindHostCoherentMemoryType(const vk::MemoryRequirements& requirements,
                                       vk::DeviceSize requestedSize) {
  const vk::PhysicalDeviceMemoryProperties properties =
      kelState().physicalDevice.getMemoryProperties();
  const vk::MemoryPropertyFlags wanted =
      vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    const bool allowed = (requirements.memoryTypeBits & (1u << i)) != 0;
    if (allowed && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  const std::string message = "ERROR: Couldn't find suitable memory of size[" +
                              std::to_string(requestedSize) + "] and requirements[" +
                              std::to_string(requirements.alignment) + ", " +
                              std::to_string(requirements.memoryTypeBits) + ", " +
                              std::to_string(requirements.size) + "]";
  kelReportError(message.c_str());
}

vk::UniqueDeviceMemory kelAllocateHostCoherentMemory(vk::DeviceSize requestedSize,
                                                     const vk::MemoryRequirements& requirements) {
  const uint32_t memoryType = kelFindHostCoherentMemoryType(requirements, requestedSize);
  const vk::MemoryAllocateInfo info(std::max(requestedSize, requirements.size), memoryType);
  return kelState().device.allocateMemoryUnique(info);
}

VkBuffer kelCreateHostCoherentBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage) {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);

  const vk::BufferCreateInfo info({}, size, vk::BufferUsageFlags(usage),
                                  vk::SharingMode::eExclusive);
  // Held until the memory is bound, so that a failure on the way does not leak the buffer.
  vk::UniqueBuffer buffer(s.device.createBuffer(info), s.device);
  const vk::MemoryRequirements requirements = s.device.getBufferMemoryRequirements(*buffer);
  KelBufferMemory backing = {};
  backing.memory = kelAllocateHostCoherentMemory(size, requirements);
  backing.bufferSize = size;
  s.device.bindBufferMemory(*buffer, *backing.memory, 0);

  const VkBuffer handle = buffer.release();
  // A handle that is already known replaces (and frees) the memory recorded for it.
  s.bufferMemories[handle] = std::move(backing);
  return handle;
}

void kelCopyDataIntoHostCoherentBuffer(VkBuffer buffer, const void* data, size_t byteCount) {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  if (buffer == VK_NULL_HANDLE) {
    kelReportError("Invalid buffer handle passed to kelCopyDataIntoHostCoherentBuffer(...)");
  }
  const auto found = s.bufferMemories.find(buffer);
  if (found == s.bufferMemories.end()) {
    logSink() << "ERROR:   Couldn't find backing memory for the given VkBuffer => Can't copy "
                 "data. Have you created the buffer via "
                 "kelCreateHostCoherentBufferWithBackingMemory(...)?"
              << std::endl;
    return;
  }
  if (data == nullptr && byteCount > 0) {
    kelReportError("Invalid data pointer passed to kelCopyDataIntoHostCoherentBuffer(...)");
  }
  const KelBufferMemory& backing = found->second;
  if (byteCount > backing.bufferSize) {
    const std::string message = "Byte count[" + std::to_string(byteCount) +
                                "] passed to kelCopyDataIntoHostCoherentBuffer(...) exceeds the "
                                "buffer's size[" +
                                std::to_string(backing.bufferSize) + "]";
    kelReportError(message.c_str());
  }
  // Vulkan does not allow mapping zero bytes, and there is nothing to copy.
  if (byteCount == 0) return;

  // The memory is coherent: the copy is visible to the device without a flush. It is mapped
  // only for the copy, because tests map a buffer's memory themselves to read it back.
  void* mapped = s.device.mapMemory(*backing.memory, 0, byteCount);
  std::memcpy(mapped, data, byteCount);
  s.device.unmapMemory(*backing.memory);
}

void kelDestroyHostCoherentBufferAndItsBackingMemory(VkBuffer buffer) {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelAlreadyDestroyedMessage);
  if (buffer == VK_NULL_HANDLE) {
    kelReportError(
        "Invalid buffer handle passed to kelDestroyHostCoherentBufferAndItsBackingMemory(...)");
  }
  const auto found = s.bufferMemories.find(buffer);
  if (found == s.bufferMemories.end()) {
    // The handle was not made here or is destroyed already; destroying it (again) would touch
    // a dangling handle, so it is left alone.
    logSink() << "WARNING: VkDeviceMemory for the given VkBuffer not found. Are you sure that you "
                 "have created this buffer with kelCreateHostCoherentBufferWithBackingMemory(...)? "
                 "Are you sure that you haven't already destroyed this VkBuffer?"
              << std::endl;
    return;
  }
  s.bufferMemories.erase(found);
  s.device.destroyBuffer(buffer);
}

VkImage kelCreateImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device,
                                        uint32_t width, uint32_t height, VkFormat format,
                                        VkImageUsageFlags usage) {
  const vk::Device owner(device);
  const vk::ImageCreateInfo info({}, vk::ImageType::e2D, vk::Format(format), {width, height, 1}, 1,
                                 1, vk::SampleCountFlagBits::e1, vk::ImageTiling::eOptimal,
                                 vk::ImageUsageFlags(usage), vk::SharingMode::eExclusive, {},
                                 vk::ImageLayout::eUndefined);
  // Held until the memory is bound, so that a failure on the way does not leak the image.
  vk::UniqueImage image(owner.createImage(info), owner);
  const vk::MemoryRequirements requirements = owner.getImageMemoryRequirements(*image);
  const vk::PhysicalDeviceMemoryProperties properties =
      vk::PhysicalDevice(physicalDevice).getMemoryProperties();

  uint32_t memoryType = properties.memoryTypeCount;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    const bool allowed = (requirements.memoryTypeBits & (1u << i)) != 0;
    if (allowed &&
        (properties.memoryTypes[i].propertyFlags & vk::MemoryPropertyFlagBits::eDeviceLocal)) {
      memoryType = i;
      break;
    }
  }
  if (memoryType == properties.memoryTypeCount) {
    image.reset();
    kelReportError("Couldn't find suitable memory.");
  }

  vk::UniqueDeviceMemory memory = owner.allocateMemoryUnique({requirements.size, memoryType});
  owner.bindImageMemory(*image, *memory, 0);

  const VkImage handle = image.release();
  // A handle that is already known replaces (and frees) the memory recorded for it.
  kelState().imageMemories[handle] = std::move(memory);
  return handle;
}

VkImage kelCreateImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format,
                                        VkImageUsageFlags usage) {
  const KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  return kelCreateImageWithBackingMemory(s.physicalDevice, s.device, width, height, format, usage);
}

void kelDestroyImageAndItsBackingMemory(VkImage image) {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelAlreadyDestroyedMessage);
  if (image == VK_NULL_HANDLE) {
    kelReportError("Invalid image handle passed to kelDestroyImageAndItsBackingMemory(...)");
  }
  const auto found = s.imageMemories.find(image);
  if (found == s.imageMemories.end()) {
    // As for buffers: a handle not made here, or destroyed already, is left alone.
    logSink() << "WARNING: VkDeviceMemory for the given VkImage not found. Are you sure that you "
                 "have created this buffer with kelCreateImageWithBackingMemory(...)? Are you "
                 "sure that you haven't already destroyed this VkImage?"
              << std::endl;
    return;
  }
  s.imageMemories.erase(found);
  s.device.destroyImage(image);
}
