// The game object that carries a particle system.
#include "world/ParticleObject.h"

#include "world/Particles.h"

#include <glm/gtc/matrix_transform.hpp>

ParticleObject::ParticleObject(const GameObject& description, ParticleSystem* system)
    : system(system) {
  name = description.name;
  rotation = description.rotation;
  position = description.position;
  scale = description.scale;
  type = ObjectType::Particles;
}

void ParticleObject::updateTransform(const glm::mat4& /*parentModel*/, glm::vec3 /*parentPosition*/,
                                     glm::vec3 parentScale, const glm::quat& parentRotation) {
  const glm::mat4 identity(1.0f);
  // The rightmost factor applies first, and the parent's rotation and scale come after this
  // object's translation, so they also move its position: with no parent rotation, position (1, 0,
  // 0) under parent scale 2 lands at (2, 0, 0).
  modelMatrix = glm::scale(identity, parentScale) * rotationMatrix(parentRotation) *
                glm::translate(identity, position) * rotationMatrix(rotation) *
                glm::scale(identity, scale);
  updateAxes();
  propagateTransform();
}

void ParticleObject::propagateTransform() {
  // ParticleSystem::update fills the frame's other camera fields but leaves model alone, so it
  // must be set here.
  if (system != nullptr) system->frame.camera.model = modelMatrix;
  updateChildren();
}

void ParticleObject::step(float dt) {
  system->update(cameraPosition, viewProjection, dt);
  lastDeltaTime = dt;
}

// Spawns nothing yet: the next step's update emits, if the pool has room for a whole emission.
void ParticleObject::triggerVfx() { system->emitting = true; }
