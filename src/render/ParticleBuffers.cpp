// The GPU side of a particle system.
#include "render/ParticleBuffers.h"

#include "vulkan/DescriptorSets.h"

#include <kel.h>

#include <algorithm>
#include <cstddef>

namespace {

// Points the set's three bindings at the buffers.
void writeParticleBindings(const RenderContext& context, const ParticleBuffers& buffers) {
  writeUniformBinding(context, buffers.draw.descriptorSet, buffers.positionBuffer, 0);
  writeUniformBinding(context, buffers.draw.descriptorSet, buffers.colourBuffer, 1);
  writeUniformBinding(context, buffers.draw.descriptorSet, buffers.cameraBuffer, 2);
}

} // namespace

ParticleBuffers createParticleBuffers(const RenderContext& context, const ParticleFrame& frame) {
  ParticleBuffers buffers = {};
  // Only the address is kept, and each later upload reads through it, so the frame must stay where
  // it is while these buffers are in use.
  buffers.frame = &frame;
  // These counts match the full copies made below, so uploadParticleFrame returns early until the
  // frame's update count changes.
  buffers.uploadedUpdates = frame.updates;
  buffers.uploadedLiveCount = frame.liveCount;
  buffers.draw.instanceCount = static_cast<std::uint32_t>(frame.liveCount);
  // The arrays hold every pool entry the shader may read.
  constexpr VkDeviceSize arrayBytes = sizeof(frame.positions);
  static_assert(sizeof(frame.colours) == arrayBytes);
  buffers.positionBuffer = kelCreateHostCoherentBufferWithBackingMemory(arrayBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  // The whole array is copied, not just the live entries, because new memory has no defined
  // contents and later uploads rewrite only a leading part of it.
  kelCopyDataIntoHostCoherentBuffer(buffers.positionBuffer, frame.positions.data(), arrayBytes);
  buffers.colourBuffer = kelCreateHostCoherentBufferWithBackingMemory(arrayBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  kelCopyDataIntoHostCoherentBuffer(buffers.colourBuffer, frame.colours.data(), arrayBytes);
  buffers.cameraBuffer = kelCreateHostCoherentBufferWithBackingMemory(sizeof(frame.camera), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  kelCopyDataIntoHostCoherentBuffer(buffers.cameraBuffer, &frame.camera, sizeof(frame.camera));
  // Two triangles form a unit square centred on the origin; the corners on the shared diagonal
  // appear twice because the quad has no index buffer.
  const glm::vec3 quad[6] = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f},
                             {-0.5f, 0.5f, 0.0f},  {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
  buffers.draw.quadVertexBuffer = kelCreateHostCoherentBufferWithBackingMemory(sizeof(quad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  kelCopyDataIntoHostCoherentBuffer(buffers.draw.quadVertexBuffer, quad, sizeof(quad));

  buffers.draw.descriptorSet = allocateObjectSet(context);
  // This has to follow the creation of the buffers, since the set records their handles; later
  // copies change only the memory behind them.
  writeParticleBindings(context, buffers);
  return buffers;
}

void destroyParticleBuffers(ParticleBuffers& buffers) {
  // The loop goes through pointers to the members so that the reset reaches the record itself,
  // which makes a second call do nothing.
  for (VkBuffer* buffer : {&buffers.positionBuffer, &buffers.colourBuffer, &buffers.cameraBuffer,
                           &buffers.draw.quadVertexBuffer}) {
    if (*buffer != VK_NULL_HANDLE) kelDestroyHostCoherentBufferAndItsBackingMemory(*buffer);
    *buffer = VK_NULL_HANDLE;
  }
}

void uploadParticleFrame(const RenderContext& /*context*/, ParticleBuffers& buffers) {
  const ParticleFrame& frame = *buffers.frame;
  if (frame.updates == buffers.uploadedUpdates || buffers.positionBuffer == VK_NULL_HANDLE) return;
  kelCopyDataIntoHostCoherentBuffer(buffers.cameraBuffer, &frame.camera, sizeof(frame.camera));
  // The live entries, and those that were live at the last upload and are cleared now. Past
  // both, the frame and the buffers hold zeros alike.
  const int entries = std::max(frame.liveCount, buffers.uploadedLiveCount);
  // With 10 entries live at the last upload and 4 now, 10 entries of 16 bytes, or 160 bytes, are
  // copied, and entries 4 to 9 overwrite the old particles with zeros.
  const std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(glm::vec4);
  kelCopyDataIntoHostCoherentBuffer(buffers.positionBuffer, frame.positions.data(), bytes);
  kelCopyDataIntoHostCoherentBuffer(buffers.colourBuffer, frame.colours.data(), bytes);
  buffers.uploadedUpdates = frame.updates;
  // The next upload needs this count to know how far old entries reach; a stale, smaller value
  // could leave dead particles in the buffers.
  buffers.uploadedLiveCount = frame.liveCount;
  buffers.draw.instanceCount = static_cast<std::uint32_t>(frame.liveCount);
}
