// CPU-simulated particle systems: a fixed pool that spawns around an emitter, ages, moves, fades,
// shrinks and sorts its particles far to near, and packs the live ones for drawing.
#pragma once

#include "render/Draw.h"
#include "vulkan/RenderContext.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>

inline constexpr int particlePoolSize = 1000;

struct Particle {
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 velocity = glm::vec3(0.0f);        // units per second
  glm::vec4 colour = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  float size = 0.0f;                           // quad size handed to the shader
  float life = 0.0f;                           // seconds left; 0 or less means free
  float cameraDistance = -1.0f;                // squared, at the last update; -1 once dead
};

// The camera data and model matrix the particle shader reads, uploaded as one 144-byte block.
struct ParticleCameraRecord {
  glm::vec4 cameraPosition = glm::vec4(0.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  glm::mat4 model = glm::mat4(1.0f);
};
static_assert(sizeof(ParticleCameraRecord) == 144);

// A uniformly distributed float between min(a, b) and max(a, b), from the particles' source
// (world/Randomness.h).
float randomFloat(float a, float b);

class ParticleSystem {
public:
  // A system without GPU resources: the simulation alone.
  ParticleSystem(glm::vec3 emitterPosition, glm::vec3 minVelocity, glm::vec3 maxVelocity,
                 glm::vec4 colour, float lifetime, float size, int particlesPerEmit);
  // A system with its buffers (positions, colours, camera, quad) and descriptor set.
  ParticleSystem(glm::vec3 emitterPosition, const RenderContext& context, glm::vec3 minVelocity,
                 glm::vec3 maxVelocity, glm::vec4 colour, float lifetime, float size,
                 int particlesPerEmit);
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // What the particle pipeline draws of this system.
  ParticleDraw draw() const { return {quadVertexBuffer, descriptorSet}; }
  // Releases the four buffers; the descriptor set goes with the pool.
  void destroyBuffers();

  // One update: emit, age and move the particles, pack the live ones and sort far to near. The
  // result goes to the GPU with the next upload.
  void update(glm::vec4 cameraPosition, const glm::mat4& viewProjection, float dt);
  // Copies what the updates since the last upload changed into the buffers and rewrites the
  // set's bindings. The frame calls it after its wait for the next image: an update can run
  // before that wait (the turn keys step the jump particles while events are polled), while the
  // previous frame may still read these buffers and this set.
  void upload();
  // Spawns particlesPerEmit particles while emitting and while the pool has room for all.
  void emit(float dt);
  // Emits once without changing whether the system keeps emitting.
  void burst(float dt);
  // Frees the live particles and stops emission.
  void stop();
  // The next free pool entry; a full pool gives entry 0, which is overwritten.
  int findFreeParticle();
  // A new particle at a random place in the spawn box with a random velocity.
  void spawnParticle(Particle& particle);
  // Frees a particle.
  void resetParticle(Particle& particle);
  // Sorts the pool far to near by the distances of the last update.
  void sortFarToNear();

  std::array<Particle, particlePoolSize> particles = {};
  glm::vec3 emitterPosition = glm::vec3(0.0f);
  glm::vec3 minVelocity = glm::vec3(0.0f);
  glm::vec3 maxVelocity = glm::vec3(0.0f);
  glm::vec4 colour = glm::vec4(1.0f);
  float lifetime = 1.0f;                    // seconds
  float size = 0.1f;
  glm::vec3 spread = glm::vec3(1.0f);       // half-widths of the spawn box around the emitter
  int lastUsedParticle = 0;
  int particlesPerEmit = 0;
  int aliveCount = 0;                       // after the last update
  std::array<glm::vec4, particlePoolSize> colours = {};   // of the live particles, packed from 0
  std::array<glm::vec4, particlePoolSize> positions = {}; // (x, y, z, size), packed from 0
  ParticleCameraRecord camera = {};         // its model matrix is written by the owning object
  bool emitting = true;
  bool anyAlive = true;

  RenderContext context = {};
  VkBuffer positionBuffer = VK_NULL_HANDLE;   // the position array, one vec4 per pool entry
  VkBuffer colourBuffer = VK_NULL_HANDLE;     // the colour array, one vec4 per pool entry
  VkBuffer cameraBuffer = VK_NULL_HANDLE;     // the camera record
  VkBuffer quadVertexBuffer = VK_NULL_HANDLE; // the six corners of the unit quad
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE;

private:
  void simulate(glm::vec4 cameraPosition, const glm::mat4& viewProjection, float dt);

  // A pool entry's sort key: its distance and where it stood before the sort.
  struct SortKey {
    float cameraDistance = 0.0f;
    int index = 0;
  };

  int packedCount = 0; // live entries packed by the last update
  int uploadCount = 0; // entries the next upload writes: the live ones and the tail just cleared
  bool uploadPending = false; // an update ran since the last upload
  std::array<SortKey, particlePoolSize> sortKeys = {};    // scratch of sortFarToNear
  std::array<Particle, particlePoolSize> sortedPool = {}; // scratch of sortFarToNear
};
