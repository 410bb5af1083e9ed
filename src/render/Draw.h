// Recording the frame's draws: every visible render object in list order, then the particles.
#pragma once

#include "render/Mesh.h"
#include "render/ParticleFrame.h"
#include "render/RenderedObject.h"
#include "vulkan/RenderContext.h"

#include <cstdint>
#include <span>
#include <vector>

// What the particle pipeline needs of one particle system: its quad and its descriptor set.
struct ParticleDraw {
  VkBuffer quadVertexBuffer = VK_NULL_HANDLE; // six vec3 corners
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
};

// Instances drawn per particle system: one per pool entry. Entries of dead particles are cleared
// to size 0 and cover no pixel.
inline constexpr auto particleInstanceCount = static_cast<std::uint32_t>(particlePoolSize);

// Records one indexed draw of the mesh's indexCount indices with the set bound as set 0.
void drawMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
              const RenderContext& context);

// As drawMesh, but draws as many indices as the mesh's CPU index list holds.
void drawOverlayMesh(VkPipeline pipeline, VkDescriptorSet set, const Mesh& mesh,
                     const RenderContext& context);

// Records one instanced draw of a particle system's quad, one instance per pool entry.
void drawParticles(VkPipeline pipeline, const ParticleDraw& particles);

// The frame's draws: each visible object in list order (overlay objects with the overlay
// pipeline, the others with the table entry the toggles select), then each particle system.
// Every draw binds its pipeline, buffers and set.
void drawFrame(const RenderContext& context, const std::vector<RenderedObject*>& allObjects,
               VkPipeline overlayPipeline, VkPipeline particlePipeline,
               std::span<const ParticleDraw> particleSystems);
