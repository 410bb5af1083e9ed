// The game object that carries a particle system as an attached effect.
#pragma once

#include "world/GameObject.h"

class ParticleSystem;

class ParticleObject : public GameObject {
public:
  // An effect object placed like the description (its render objects are not taken).
  ParticleObject(const GameObject& description, ParticleSystem* system);

  // Only the parent's scale and rotation apply: the effect stays where its system emits.
  void updateTransform(const glm::mat4& parentModel, glm::vec3 parentPosition,
                       glm::vec3 parentScale, const glm::quat& parentRotation) override;
  // Hands the matrix to the system, then updates the children.
  void propagateTransform() override;
  // Advances the particles by dt.
  void step(float dt) override;
  // Starts continuous emission.
  void triggerVfx() override;

  ParticleSystem* system = nullptr; // not owned
  glm::vec4 cameraPosition = glm::vec4(0.0f);   // written by the main loop every frame
  glm::mat4 viewProjection = glm::mat4(1.0f);   // written by the main loop every frame
};
