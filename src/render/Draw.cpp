// Draw recording into the frame the framework has opened.
#include "render/Draw.h"

#include "render/Pipelines.h"

#include <kel.h>

namespace {

// Binds pipeline, buffers and set, then draws `indexCount` indices. Scene draws start at
// instance 1; no shader of the game reads the instance index of a scene draw.
void recordIndexedDraw(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                       std::uint32_t indexCount) {
  // The frame must already be open here, since everything below is recorded into the framework's
  // current command buffer.
  const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
  const VkPipelineLayout layout = kelGetPipelineLayout(pipeline);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &mesh.vertexBuffer, &offset);
  // The index type is fixed at 32 bits, so the buffer must hold std::uint32_t indices; 16-bit ones
  // would be read in pairs as wrong vertex numbers.
  vkCmdBindIndexBuffer(commandBuffer, mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
  // The set goes to slot 0 under this pipeline's own layout, so it must have been allocated with a
  // compatible set layout.
  vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0,
                          nullptr);
  vkCmdDrawIndexed(commandBuffer, indexCount, 1, 0, 0, 1);
}

} // namespace

void drawMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
              const RenderContext& /*context*/) {
  recordIndexedDraw(pipeline, set, mesh, mesh.indexCount);
}

void drawOverlayMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                     const RenderContext& /*context*/) {
  recordIndexedDraw(pipeline, set, mesh, static_cast<std::uint32_t>(mesh.indices.size()));
}

void drawParticles(VkPipeline pipeline, const ParticleDraw& particles) {
  const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &particles.quadVertexBuffer, &offset);
  vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          kelGetPipelineLayout(pipeline), 0, 1, &particles.descriptorSet, 0,
                          nullptr);
  // With no live particles the bindings stay recorded but no draw follows, which is harmless
  // because the next draw binds its own state.
  if (particles.instanceCount == 0) return;
  // Six unindexed vertices make the quad's two triangles. Instances count from 0, unlike the mesh
  // draws' 1, because the live particles are packed from the first entry.
  vkCmdDraw(commandBuffer, 6, particles.instanceCount, 0, 0);
}

// Two passes over the list build the order without changing it: a list of ground G, A, overlay P,
// B, overlay Q becomes P, Q, A, B, G. The pointers are copied, so the objects stay with their
// owner.
std::vector<RenderedObject*> drawingOrder(const std::vector<RenderedObject*>& allObjects) {
  std::vector<RenderedObject*> order;
  order.reserve(allObjects.size());
  for (RenderedObject* object : allObjects) {
    if (object->isOverlay) order.push_back(object);
  }
  // The ground is known only by its place as the first object that is not an overlay, so
  // reordering the scene's list changes which object is drawn last.
  RenderedObject* ground = nullptr;
  for (RenderedObject* object : allObjects) {
    if (object->isOverlay) continue;
    if (ground == nullptr) {
      ground = object;
    } else {
      order.push_back(object);
    }
  }
  // Still null when the list is empty or holds nothing but overlay objects.
  if (ground != nullptr) order.push_back(ground);
  return order;
}

void drawFrame(const RenderContext& context, const std::vector<RenderedObject*>& allObjects,
               VkPipeline overlayPipeline, VkPipeline particlePipeline,
               std::span<const ParticleDraw> particleSystems) {
  // Objects are drawn exactly in the order given; nothing is sorted here, so a caller who wants
  // drawingOrder's saving passes its result in.
  for (const RenderedObject* object : allObjects) {
    const int index = selectPipelineIndex(object->skinned);
    // A set whose allocation failed was reported at start-up; drawing it is not allowed.
    if (!object->visible || object->descriptorSet == VK_NULL_HANDLE) continue;
    if (object->isOverlay) {
      drawOverlayMesh(overlayPipeline, object->descriptorSet, object->mesh, context);
    } else {
      drawMesh(pipelineTable[static_cast<std::size_t>(index)], object->descriptorSet, object->mesh,
               context);
    }
  }
  for (const ParticleDraw& particles : particleSystems) drawParticles(particlePipeline, particles);
}
