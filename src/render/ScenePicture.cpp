// The renderer's scene answering the world's requests.
#include "render/ScenePicture.h"

#include "render/Scene.h"

// Forwards the world's requests to the free functions of the scene, passing the held scene where
// one is needed. The leading :: picks the free function where the member of the same name would
// hide it.
SceneObject* ScenePicture::addBox(glm::vec3 size, glm::vec3 position, glm::vec4 colour) {
  return ::addBox(scene_, size, position, colour);
}

std::vector<SceneObject*> ScenePicture::addModel(const std::string& path) {
  const std::vector<RenderedObject*> objects = ::addModel(scene_, path);
  // A vector of RenderedObject pointers does not convert as a whole, so each pointer is converted
  // to its SceneObject base.
  return {objects.begin(), objects.end()};
}

std::size_t ScenePicture::objectCount() const { return scene_.allObjects.size(); }

void ScenePicture::light(const LightValues& lights) { lightScene(scene_, lights); }

void ScenePicture::drawParticles(const std::vector<const ParticleFrame*>& inDrawOrder) {
  drawParticleFrames(scene_, inDrawOrder);
}

void ScenePicture::showHealth(int health, int maxHealth) { ::showHealth(scene_, health, maxHealth); }

void ScenePicture::showWin() { showWinPicture(scene_); }

void ScenePicture::showWalking(const std::vector<SceneObject*>& objects, int forwardAxis) {
  ::showWalking(objects, forwardAxis);
}
