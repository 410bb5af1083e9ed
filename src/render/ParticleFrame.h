// What a particle system shows the renderer: the live particles packed for drawing and the
// camera record the particle shader reads, as its last update left them. Plain data, without
// Vulkan: the world's simulation writes it, the renderer (ParticleBuffers.h) only reads it.
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <cstdint>

// Pool entries of a particle system: the arrays the shader reads hold one entry each.
inline constexpr int particlePoolSize = 1000;

// The camera data and model matrix the particle shader reads, uploaded as one 144-byte block.
struct ParticleCameraRecord {
  glm::vec4 cameraPosition = glm::vec4(0.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  glm::mat4 model = glm::mat4(1.0f);
};
static_assert(sizeof(ParticleCameraRecord) == 144);

struct ParticleFrame {
  // The live particles from entry 0, far to near as of the update before; every entry from
  // liveCount on is zero (size 0 draws nothing).
  std::array<glm::vec4, particlePoolSize> positions = {}; // (x, y, z, size)
  std::array<glm::vec4, particlePoolSize> colours = {};
  ParticleCameraRecord camera = {}; // its model matrix: the owning object's
  int liveCount = 0;
  std::uint64_t updates = 0; // updates so far: an upload is due when it has changed
};
