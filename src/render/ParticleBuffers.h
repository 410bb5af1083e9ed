// The GPU side of a particle system: its position, colour and camera buffers, the quad it draws
// per instance and the descriptor set binding the three, and the upload that copies what the
// world's updates changed in the system's frame (ParticleFrame.h) into them.
#pragma once

#include "render/Draw.h"
#include "render/ParticleFrame.h"
#include "vulkan/RenderContext.h"

#include <cstdint>

struct ParticleBuffers {
  const ParticleFrame* frame = nullptr;       // not owned: the world's, which outlives these
  VkBuffer positionBuffer = VK_NULL_HANDLE;   // the position array, one vec4 per pool entry
  VkBuffer colourBuffer = VK_NULL_HANDLE;     // the colour array, one vec4 per pool entry
  VkBuffer cameraBuffer = VK_NULL_HANDLE;     // the camera record
  ParticleDraw draw = {};                     // the quad's six corners, and the set
  // As of the last upload: the frame's update count, and its live entries, the only ones the
  // buffers may hold that are not zero.
  std::uint64_t uploadedUpdates = 0;
  int uploadedLiveCount = 0;
};

// The buffers of one system, holding what its frame holds now, and a set with the position,
// colour and camera buffers at bindings 0, 1 and 2.
ParticleBuffers createParticleBuffers(const RenderContext& context, const ParticleFrame& frame);
// Releases the four buffers; the set goes with the pool.
void destroyParticleBuffers(ParticleBuffers& buffers);

// Only when the system has been updated since the last upload: copies the camera record and the
// entries the updates may have changed (the live ones and the tail cleared behind them since the
// last upload; the rest is zero on both sides), and from then on draws only the live ones. The
// set keeps pointing at the same buffers. Only after the frame's wait for its image: the previous
// frame may still read these buffers.
void uploadParticleFrame(const RenderContext& context, ParticleBuffers& buffers);
