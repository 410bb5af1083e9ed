// Recording the frame's draws: every visible render object in list order, then the particles.
#pragma once

#include "render/Mesh.h"
#include "render/ParticleFrame.h"
#include "render/RenderedObject.h"
#include "vulkan/RenderContext.h"

#include <cstdint>
#include <span>
#include <vector>

// Instances a particle system's buffers hold: one per pool entry. Entries of dead particles are
// cleared to size 0 and cover no pixel.
inline constexpr auto particleInstanceCount = static_cast<std::uint32_t>(particlePoolSize);

// What the particle pipeline needs of one particle system: its quad, its descriptor set and how
// many instances to draw. The live particles are packed from the first entry, so drawing only
// those draws the same picture as drawing the whole pool.
struct ParticleDraw {
  VkBuffer quadVertexBuffer = VK_NULL_HANDLE; // six vec3 corners
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
  std::uint32_t instanceCount = particleInstanceCount; // the live particles as last uploaded
};

// Records one indexed draw of the mesh's indexCount indices with the set bound as set 0.
void drawMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
              const RenderContext& context);

// As drawMesh, but draws as many indices as the mesh's CPU index list holds.
void drawOverlayMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                     const RenderContext& context);

// Records one instanced draw of a particle system's quad, one instance per live particle.
void drawParticles(VkPipeline pipeline, const ParticleDraw& particles);

// The order a frame draws the scene's objects in, the same picture as the list's order for less
// work: every draw tests and writes depth, so the order of opaque draws is free. The overlay's
// objects come first, in list order (they are opaque at depth 0 where they draw and hide what
// would be drawn beneath them; among themselves the first to draw a pixel keeps it, as in the
// list); then the others in list order, the first of them (the level's ground, under everything)
// last, so that its fragments hidden by what stands on it are never shaded.
std::vector<RenderedObject*> drawingOrder(const std::vector<RenderedObject*>& allObjects);

// The frame's draws: each visible object in list order (overlay objects with the overlay
// pipeline, the others with the table entry the toggles select), then each particle system.
// Every draw binds its pipeline, buffers and set.
void drawFrame(const RenderContext& context, const std::vector<RenderedObject*>& allObjects,
               VkPipeline overlayPipeline, VkPipeline particlePipeline,
               std::span<const ParticleDraw> particleSystems);
