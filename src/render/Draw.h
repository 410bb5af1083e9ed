// Recording the frame's draws: every visible render object in list order, then the particles.
#pragma once

#include "VkUtils/RenderContext.h"
#include "render/Mesh.h"
#include "render/RenderedObject.h"

#include <span>
#include <vector>

// What the particle pipeline needs of one particle system: its quad, its descriptor set and how
// many particles to draw. The simulation lives with the game world; this is all the renderer
// sees of it.
struct ParticleDraw {
  VkBuffer quadVertexBuffer = VK_NULL_HANDLE; // six vec3 corners
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
  // The live particles, packed at the front of the system's arrays. Every entry behind them is
  // cleared to size 0, which covers no pixel, so drawing only these gives the same picture.
  std::uint32_t instanceCount = 0;
};

// Records one indexed draw of the mesh's indexCount indices with the set bound as set 0.
void drawMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
              const RenderContext& context);

// As drawMesh, but draws as many indices as the mesh's CPU index list holds.
void drawOverlayMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                     const RenderContext& context);

// Records one instanced draw of a particle system's quad, one instance per live particle;
// nothing when none is alive.
void drawParticles(VkPipeline pipeline, const ParticleDraw& particles);

// The frame's draws: each visible object in list order (overlay objects with the overlay
// pipeline, the others with the table entry the toggles select), then each particle system. A
// pipeline is bound only when it differs from the one the previous draw used.
void drawFrame(const RenderContext& context, const std::vector<RenderedObject*>& allObjects,
               VkPipeline overlayPipeline, VkPipeline particlePipeline,
               std::span<const ParticleDraw> particleSystems);
