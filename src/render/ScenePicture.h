// The renderer's scene answering the world's requests (Picture.h).
#pragma once

#include "render/Picture.h"

// Lets callers that know only the Picture interface work on a Scene, which a forward declaration
// is enough for here.
struct Scene;

class ScenePicture : public Picture {
public:
  explicit ScenePicture(Scene& scene) : scene_(scene) {}

  SceneObject* addBox(glm::vec3 size, glm::vec3 position, glm::vec4 colour) override;
  std::vector<SceneObject*> addModel(const std::string& path) override;
  std::size_t objectCount() const override;
  void light(const LightValues& lights) override;
  void drawParticles(const std::vector<const ParticleFrame*>& inDrawOrder) override;
  void showHealth(int health, int maxHealth) override;
  void showWin() override;
  void showWalking(const std::vector<SceneObject*>& objects, int forwardAxis) override;

private:
  // Held by reference and not owned: the scene has to outlive this object.
  Scene& scene_;
};
