// Draw recording into the frame the framework has opened.
#include "render/Draw.h"

#include "render/Pipelines.h"

#include <kel.h>

namespace {

// Binds the pipeline unless the previous draw of the same recording left it bound.
void bindPipeline(VkCommandBuffer commandBuffer, VkPipeline pipeline, VkPipeline& bound) {
  if (pipeline == bound) return;
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  bound = pipeline;
}

// Binds pipeline, buffers and set, then draws `indexCount` indices. Scene draws start at
// instance 1; no shader of the game reads the instance index of a scene draw.
void recordIndexedDraw(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                       std::uint32_t indexCount, VkPipeline& bound) {
  const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
  const VkPipelineLayout layout = kelGetPipelineLayout(pipeline);
  bindPipeline(commandBuffer, pipeline, bound);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &mesh.vertexBuffer, &offset);
  vkCmdBindIndexBuffer(commandBuffer, mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
  vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0,
                          nullptr);
  vkCmdDrawIndexed(commandBuffer, indexCount, 1, 0, 0, 1);
}

// Binds pipeline, quad and set, then draws one quad instance per live particle; records
// nothing when none is alive.
void recordParticleDraw(VkPipeline pipeline, const ParticleDraw& particles, VkPipeline& bound) {
  if (particles.instanceCount == 0) return;
  const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
  bindPipeline(commandBuffer, pipeline, bound);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &particles.quadVertexBuffer, &offset);
  vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          kelGetPipelineLayout(pipeline), 0, 1, &particles.descriptorSet, 0,
                          nullptr);
  vkCmdDraw(commandBuffer, 6, particles.instanceCount, 0, 0);
}

} // namespace

void drawMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
              const RenderContext& /*context*/) {
  VkPipeline bound = VK_NULL_HANDLE;
  recordIndexedDraw(pipeline, set, mesh, mesh.indexCount, bound);
}

void drawOverlayMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                     const RenderContext& /*context*/) {
  VkPipeline bound = VK_NULL_HANDLE;
  recordIndexedDraw(pipeline, set, mesh, static_cast<std::uint32_t>(mesh.indices.size()), bound);
}

void drawParticles(VkPipeline pipeline, const ParticleDraw& particles) {
  VkPipeline bound = VK_NULL_HANDLE;
  recordParticleDraw(pipeline, particles, bound);
}

void drawFrame(const RenderContext& /*context*/, const std::vector<RenderedObject*>& allObjects,
               VkPipeline overlayPipeline, VkPipeline particlePipeline,
               std::span<const ParticleDraw> particleSystems) {
  // Consecutive objects mostly share a pipeline; the software driver allocates for every
  // command recorded, so binding it again for each of them costs a heap allocation each.
  VkPipeline bound = VK_NULL_HANDLE;
  for (const RenderedObject* object : allObjects) {
    const int index = selectPipelineIndex(object->skinned);
    // A set whose allocation failed was reported at start-up; drawing it is not allowed.
    if (!object->visible || object->descriptorSet == VK_NULL_HANDLE) continue;
    if (object->isOverlay) {
      recordIndexedDraw(overlayPipeline, object->descriptorSet, object->mesh,
                        static_cast<std::uint32_t>(object->mesh.indices.size()), bound);
    } else {
      recordIndexedDraw(pipelineTable[static_cast<std::size_t>(index)], object->descriptorSet,
                        object->mesh, object->mesh.indexCount, bound);
    }
  }
  for (const ParticleDraw& particles : particleSystems) {
    recordParticleDraw(particlePipeline, particles, bound);
  }
}
