// Mesh upload into host-visible memory, and the release of shared meshes.
#include "render/Mesh.h"

#include "log/LogSink.h"
#include "render/AssetFailure.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// Handles released by destroyMeshOnce. A handle leaves its set again when Vulkan hands the same
// value out for a new object, so that a later mesh is not mistaken for a released one.
std::set<VkBuffer> destroyedBuffers;
// Kept apart from the buffers because destroyMeshOnce checks each handle by itself. Neither set is
// locked, so meshes must not be created and destroyed on several threads at once.
std::set<VkDeviceMemory> freedMemories;

// A buffer with memory of its own, filled once through a mapping. The memory is coherent, so
// the copy needs no flush. Vulkan forbids empty buffers: an empty list still gets a few bytes.
void createFilledBuffer(const RenderContext& context, VkBufferUsageFlags usage, const void* bytes,
                        VkDeviceSize byteSize, VkBuffer& buffer, VkDeviceMemory& memory,
                        bool logSteps) {
  if (logSteps) logSink() << "VK Buffer create Info made\n";
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = std::max<VkDeviceSize>(byteSize, 4);
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  vkCreateBuffer(context.device, &info, nullptr, &buffer);
  if (logSteps) logSink() << "VK Buffer created\n";

  VkMemoryRequirements requirements = {};
  vkGetBufferMemoryRequirements(context.device, buffer, &requirements);
  const std::uint32_t memoryType =
      findMemoryType(context.physicalDevice, requirements.memoryTypeBits,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // Queried again only for the type count, which findMemoryType returns when no type fits.
  VkPhysicalDeviceMemoryProperties properties = {};
  vkGetPhysicalDeviceMemoryProperties(context.physicalDevice, &properties);
  if (memoryType == properties.memoryTypeCount) {
    // No memory has been allocated yet, so the buffer is all there is to undo. Clearing the handle
    // keeps the caller from holding a destroyed buffer.
    vkDestroyBuffer(context.device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    throw AssetLoadError("no host-visible, host-coherent memory type for a mesh buffer of " +
                         std::to_string(byteSize) + " bytes");
  }
  VkMemoryAllocateInfo allocation = {};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The size Vulkan asks for, which alignment can make larger than the bytes to be copied.
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex = memoryType;
  vkAllocateMemory(context.device, &allocation, nullptr, &memory);
  vkBindBufferMemory(context.device, buffer, memory, 0);
  if (logSteps) logSink() << "vkBindBufferMemory Verts\n";

  // With an empty list `bytes` may be null, so nothing is mapped or copied and the small buffer
  // keeps undefined contents.
  if (byteSize > 0) {
    void* mapped = nullptr;
    vkMapMemory(context.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(mapped, bytes, static_cast<std::size_t>(byteSize));
    vkUnmapMemory(context.device, memory);
  }
  // If a released buffer's value comes back for this mesh and stayed in the set, destroyMeshOnce
  // would skip it and the new buffer would leak.
  destroyedBuffers.erase(buffer);
  freedMemories.erase(memory);
}

} // namespace

std::uint32_t findMemoryType(VkPhysicalDevice physicalDevice, std::uint32_t typeBits,
                             VkMemoryPropertyFlags required) {
  VkPhysicalDeviceMemoryProperties properties = {};
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
  for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    // Bit i of typeBits stands for memory type i: 0b1010 allows types 1 and 3 only.
    const bool allowed = (typeBits & (1u << i)) != 0;
    // All the required flags must be present, and extra ones do no harm. The lowest matching index
    // wins.
    if (allowed && (properties.memoryTypes[i].propertyFlags & required) == required) return i;
  }
  // One past the last valid index, so callers must compare against the count before using the
  // result.
  return properties.memoryTypeCount;
}

// The vertices arrive as raw bytes, so the GPU layout may differ from Vertex; cpuVertices is the
// separate copy the mesh keeps in main memory.
Mesh createMeshBuffers(const RenderContext& context, const void* vertexBytes,
                       VkDeviceSize vertexByteSize, const std::vector<std::uint32_t>& indices,
                       bool skinned, std::vector<Vertex> cpuVertices) {
  Mesh mesh = {};
  createFilledBuffer(context, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertexBytes, vertexByteSize,
                     mesh.vertexBuffer, mesh.vertexMemory, true);
  // When the index buffer fails, it has already cleaned up after itself, but the finished vertex
  // buffer is known only to the local mesh. It is released here before the error travels on, or
  // its handles would be lost.
  try {
    createFilledBuffer(context, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices.data(),
                       indices.size() * sizeof(std::uint32_t), mesh.indexBuffer, mesh.indexMemory,
                       false);
  } catch (const AssetLoadError&) {
    vkDestroyBuffer(context.device, mesh.vertexBuffer, nullptr);
    vkFreeMemory(context.device, mesh.vertexMemory, nullptr);
    throw;
  }
  mesh.indexCount = static_cast<std::uint32_t>(indices.size());
  mesh.skinned = skinned;
  mesh.vertices = std::move(cpuVertices);
  mesh.indices = indices;
  return mesh;
}

Mesh createMesh(const RenderContext& context, const std::vector<Vertex>& vertices,
                const std::vector<std::uint32_t>& indices) {
  // The same list serves twice: its bytes are uploaded, and a copy stays in the mesh.
  return createMeshBuffers(context, vertices.data(), vertices.size() * sizeof(Vertex), indices,
                           false, vertices);
}

// Copies of a Mesh share their handles, and a const mesh cannot have them cleared, so the sets
// remember what is gone: the first call releases, and a later one with a copy does nothing. The
// GPU must have finished with the buffers before the call.
void destroyMeshOnce(VkDevice device, const Mesh& mesh) {
  for (VkBuffer buffer : {mesh.vertexBuffer, mesh.indexBuffer}) {
    if (buffer == VK_NULL_HANDLE || destroyedBuffers.count(buffer) > 0) continue;
    vkDestroyBuffer(device, buffer, nullptr);
    destroyedBuffers.insert(buffer);
  }
  // Memory goes after the buffers bound to it, and each handle is checked singly, so a mesh with
  // only some handles set is released as far as it goes.
  for (VkDeviceMemory memory : {mesh.vertexMemory, mesh.indexMemory}) {
    if (memory == VK_NULL_HANDLE || freedMemories.count(memory) > 0) continue;
    vkFreeMemory(device, memory, nullptr);
    freedMemories.insert(memory);
  }
}
