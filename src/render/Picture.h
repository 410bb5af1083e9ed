// The picture as the world sees it: all that the world may ask of the renderer, without a Vulkan
// type. At start-up the world adds its boxes and models (getting back the objects it may move,
// show and hide), lights them and hands over its particle systems; each frame it shows the
// player's health, the walk animation and, once won, the win picture. The renderer's scene
// answers it (ScenePicture.h).
#pragma once

#include "render/LightRecords.h"
#include "render/ParticleFrame.h"
#include "render/SceneObject.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <string>
#include <vector>

class Picture {
public:
  virtual ~Picture() = default;

  // A box of `size` at `position`, in `colour`, drawn after the objects made before it.
  virtual SceneObject* addBox(glm::vec3 size, glm::vec3 position, glm::vec4 colour) = 0;
  // A model's objects, in the file's order. A model that cannot be imported is reported and
  // stops the start-up (AssetLoadError, AssetFailure.h).
  virtual std::vector<SceneObject*> addModel(const std::string& path) = 0;
  // How many objects the picture draws so far, its overlay's included.
  virtual std::size_t objectCount() const = 0;
  // Once every object exists: the level's lights, bound to every object.
  virtual void light(const LightValues& lights) = 0;
  // From now on these particle systems are drawn, in this order, after every object. The frames
  // must outlive the picture.
  virtual void drawParticles(const std::vector<const ParticleFrame*>& inDrawOrder) = 0;

  // The health bar shows health / maxHealth.
  virtual void showHealth(int health, int maxHealth) = 0;
  // The win picture, hidden until the world says the player won.
  virtual void showWin() = 0;
  // The objects walk while the forward/backward axis is not 0, and stand otherwise.
  virtual void showWalking(const std::vector<SceneObject*>& objects, int forwardAxis) = 0;
};
