// CPU-simulated particle systems.
#include "world/Particles.h"

#include "world/Randomness.h"

#include <algorithm>

float randomFloat(float a, float b) { return randomParticleFloat(a, b); }

ParticleSystem::ParticleSystem(glm::vec3 emitterPosition, glm::vec3 minVelocity,
                               glm::vec3 maxVelocity, glm::vec4 colour, float lifetime,
                               float size, int particlesPerEmit)
    : emitterPosition(emitterPosition), minVelocity(minVelocity), maxVelocity(maxVelocity),
      colour(colour), lifetime(lifetime), size(size), particlesPerEmit(particlesPerEmit) {}

void ParticleSystem::update(glm::vec4 cameraPosition, const glm::mat4& viewProjection, float dt) {
  emit(dt); // sees the live count of the previous update
  aliveCount = 0;
  for (Particle& particle : particles) {
    if (particle.life <= 0.0f) continue;
    particle.life -= dt;
    if (particle.life <= 0.0f) {
      resetParticle(particle);
      particle.cameraDistance = -1.0f;
      continue;
    }
    const glm::vec3 toCamera = particle.position - glm::vec3(cameraPosition);
    particle.cameraDistance = glm::dot(toCamera, toCamera);
    particle.position += particle.velocity * dt;
    // Alpha fades by dt on its own and by a further 0.05 dt with the other channels.
    particle.colour.a -= dt;
    particle.size = std::max(0.05f, particle.size - dt * 0.125f);
    particle.colour -= glm::vec4(dt * 0.05f);
    frame.colours[aliveCount] = particle.colour;
    frame.positions[aliveCount] = glm::vec4(particle.position, particle.size);
    ++aliveCount;
  }

  // Entries that were live at the last update and are not now are cleared (size 0 draws
  // nothing), so no dead particle lingers in the arrays the shader reads for every pool entry.
  const int touched = std::max(aliveCount, frame.liveCount);
  std::fill(frame.positions.begin() + aliveCount, frame.positions.begin() + touched, glm::vec4(0.0f));
  std::fill(frame.colours.begin() + aliveCount, frame.colours.begin() + touched, glm::vec4(0.0f));
  frame.liveCount = aliveCount;
  anyAlive = aliveCount > 0;
  if (!anyAlive) {
    for (Particle& particle : particles) resetParticle(particle);
    frame.colours.fill(glm::vec4(0.0f));
    frame.positions.fill(glm::vec4(0.0f));
  }
  frame.camera.cameraPosition = cameraPosition;
  frame.camera.viewProjection = viewProjection;
  ++frame.updates;

  // Far to near, for blending; the packed arrays above show this order from the next update on.
  sortFarToNear();
}

void ParticleSystem::sortFarToNear() {
  // std::sort's steps depend only on the outcomes of its comparisons, so sorting small keys with
  // the same comparison puts the pool in exactly the order sorting the particles themselves did
  // (ties included), while moving 8 bytes per step instead of a whole particle.
  for (int i = 0; i < particlePoolSize; ++i) sortKeys[i] = {particles[i].cameraDistance, i};
  std::sort(sortKeys.begin(), sortKeys.end(), [](const SortKey& a, const SortKey& b) {
    return a.cameraDistance > b.cameraDistance;
  });
  for (int i = 0; i < particlePoolSize; ++i) sortedPool[i] = particles[sortKeys[i].index];
  particles = sortedPool;
}

void ParticleSystem::emit(float /*dt*/) {
  if (!emitting || particlesPerEmit + aliveCount > particlePoolSize) return;
  for (int i = 0; i < particlesPerEmit; ++i) spawnParticle(particles[findFreeParticle()]);
}

void ParticleSystem::burst(float dt) {
  emitting = true;
  emit(dt);
  emitting = false;
}

void ParticleSystem::stop() {
  for (int i = 0; i < aliveCount; ++i) resetParticle(particles[i]);
  aliveCount = 0;
  emitting = false;
}

int ParticleSystem::findFreeParticle() {
  for (int i = lastUsedParticle; i < particlePoolSize; ++i) {
    if (particles[i].life <= 0.0f) return lastUsedParticle = i;
  }
  for (int i = 0; i < lastUsedParticle; ++i) {
    if (particles[i].life <= 0.0f) return lastUsedParticle = i;
  }
  lastUsedParticle = 0;
  return 0;
}

void ParticleSystem::spawnParticle(Particle& particle) {
  for (int axis = 0; axis < 3; ++axis) {
    particle.position[axis] =
        randomFloat(emitterPosition[axis] - spread[axis], emitterPosition[axis] + spread[axis]);
    particle.velocity[axis] = randomFloat(minVelocity[axis], maxVelocity[axis]);
  }
  particle.colour = colour;
  particle.size = size;
  particle.life = lifetime;
}

void ParticleSystem::resetParticle(Particle& particle) {
  particle.life = 0.0f;
  particle.size = 0.0f;
  particle.position = glm::vec3(0.0f);
  particle.velocity = glm::vec3(0.0f);
  particle.colour = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
}
