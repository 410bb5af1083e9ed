// CPU-simulated particle systems: a fixed pool that spawns around an emitter, ages, moves, fades,
// shrinks and sorts its particles far to near, and packs the live ones for drawing.
#pragma once

#include "render/ParticleFrame.h"

#include <glm/glm.hpp>

#include <array>

struct Particle {
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 velocity = glm::vec3(0.0f);        // units per second
  glm::vec4 colour = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  float size = 0.0f;                           // quad size handed to the shader
  float life = 0.0f;                           // seconds left; 0 or less means free
  float cameraDistance = -1.0f;                // squared, at the last update; -1 once dead
};

// A uniformly distributed float between min(a, b) and max(a, b), from the particles' source
// (world/Randomness.h).
float randomFloat(float a, float b);

class ParticleSystem {
public:
  ParticleSystem(glm::vec3 emitterPosition, glm::vec3 minVelocity, glm::vec3 maxVelocity,
                 glm::vec4 colour, float lifetime, float size, int particlesPerEmit);
  // Neither copied nor moved: the renderer keeps a pointer to its frame once it is handed it.
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // One update: emit, age and move the particles, pack the live ones into `frame` and sort far
  // to near. The renderer copies what changed to the GPU with its next upload, after the frame's
  // wait for the next image: an update can run before that wait (the turn keys step the jump
  // particles while events are polled), while the previous frame may still read the buffers.
  void update(glm::vec4 cameraPosition, const glm::mat4& viewProjection, float dt);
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
  // What a frame draws: the live particles packed from 0 and the camera record, whose model
  // matrix is written by the owning object.
  ParticleFrame frame = {};
  bool emitting = true;
  bool anyAlive = true;

private:

  // A pool entry's sort key: its distance and where it stood before the sort.
  struct SortKey {
    float cameraDistance = 0.0f;
    int index = 0;
  };

  std::array<SortKey, particlePoolSize> sortKeys = {};    // scratch of sortFarToNear
  std::array<Particle, particlePoolSize> sortedPool = {}; // scratch of sortFarToNear
};
