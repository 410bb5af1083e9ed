// What the picture is made of, and what the world asks of it.
#include "render/Scene.h"

#include "render/Animation.h"
#include "render/ModelImport.h"
#include "render/Pipelines.h"
#include "render/Shapes.h"
#include "render/Textures.h"
#include "vulkan/DescriptorSets.h"

namespace {

// Shapes carry their own Phong factors and colour.
constexpr glm::vec4 shapeSpecularColor = {0.05f, 0.8f, 0.5f, 5.0f};

// Moves a made object into the scene and appends it to the all-objects list.
RenderedObject* adopt(Scene& scene, RenderedObject&& object) {
  scene.renderObjects.push_back(std::move(object));
  scene.allObjects.push_back(&scene.renderObjects.back());
  return &scene.renderObjects.back();
}

} // namespace

void prepareScene(Scene& scene) {
  initTextures(*scene.context);
  scene.overlayPipeline = createOverlayPipeline();
  scene.particlePipeline = createParticlePipeline();
}

RenderedObject* addBox(Scene& scene, glm::vec3 size, glm::vec3 position, glm::vec4 colour) {
  const RenderContext& context = *scene.context;
  return adopt(scene, createRenderedObject(makeBox(context, size),
                                           makeModelMatrix(position, {1, 1, 1}, {0, 0, 0}), colour,
                                           shapeSpecularColor, context, false));
}

std::vector<RenderedObject*> addModel(Scene& scene, const std::string& path) {
  std::vector<RenderedObject*> added;
  for (RenderedObject& object : importModel(path, *scene.context)) {
    added.push_back(adopt(scene, std::move(object)));
  }
  return added;
}

void addOverlay(Scene& scene) {
  scene.overlay = createOverlay(*scene.context);
  for (RenderedObject* object : overlayObjectsInListOrder(scene.overlay)) {
    scene.allObjects.push_back(object);
  }
}

void addSetUpShapes(Scene& scene) {
  const RenderContext& context = *scene.context;
  scene.shapeMeshes.push_back(makeCylinder(context, 16, 2.0f, 0.6f));
  scene.shapeMeshes.push_back(makeSphere(context, 16, 8, 0.6f));
  scene.shapeMeshes.push_back(makeTorus(context, 4.5f, 0.5f, 32, 8));
}

void lightScene(Scene& scene, const LightValues& lights) {
  scene.lights = createLights(*scene.context, lights);
  bindSceneLights(*scene.context, scene.lights, scene.allObjects);
  // Overlay objects have their picture where scene objects have lights.
  for (RenderedObject* object : scene.allObjects) {
    if (object->isOverlay) attachOverlayTexture(*scene.context, *object);
  }
}

void drawParticleFrames(Scene& scene, const std::vector<const ParticleFrame*>& inDrawOrder) {
  for (const ParticleFrame* frame : inDrawOrder) {
    scene.particleSystems.push_back(createParticleBuffers(*scene.context, *frame));
    scene.particleDraws.push_back(scene.particleSystems.back().draw);
  }
}

void showHealth(Scene& scene, int health, int maxHealth) {
  updateHealthBar(*scene.overlay.healthFill, health, maxHealth);
}

void showWinPicture(Scene& scene) {
  if (scene.overlay.winPicture != nullptr) scene.overlay.winPicture->visible = true;
}

bool winPictureShown(const Scene& scene) {
  return scene.overlay.winPicture != nullptr && scene.overlay.winPicture->visible;
}

void showWalking(const std::vector<SceneObject*>& playerObjects, int forwardAxis) {
  selectWalkAnimation(playerObjects, forwardAxis);
}

void animateScene(Scene& scene, double elapsedSeconds, bool lightCycleOn) {
  const RenderContext& context = *scene.context;
  animateFrame(scene.allObjects, scene.frameCounter, elapsedSeconds, context);
  ++scene.frameCounter;
  uploadUniformArray(context, scene.lights.spot);
  scene.lightCycle.on = lightCycleOn;
  lightCycleStep(context, scene.lightCycle, scene.lights, scene.allObjects);
}

void markReachingLights(Scene& scene) {
  for (RenderedObject* object : scene.allObjects) {
    // A skinned mesh's pose can leave the box it was modelled in: it keeps every light, as does
    // a mesh whose box is not known.
    object->reachingLights =
        object->isOverlay || object->skinned || !object->hasBounds
            ? everyLightReaches
            : reachingLights(scene.lights.point.items, scene.lights.spot.items,
                             worldBoxOf(object->boundsMin, object->boundsMax, object->modelMatrix));
  }
}

void placeObjects(Scene& scene, const CameraView& view, float brightness) {
  markReachingLights(scene);
  // Each object's set has pointed at its uniform buffer since it was made: only the buffer's
  // contents change.
  for (RenderedObject* object : scene.allObjects) {
    updateObjectUniforms(*object, view.viewProjection, view.eyePosition, brightness);
  }
}

void uploadParticles(Scene& scene) {
  for (std::size_t i = 0; i < scene.particleSystems.size(); ++i) {
    uploadParticleFrame(*scene.context, scene.particleSystems[i]);
    scene.particleDraws[i] = scene.particleSystems[i].draw; // the live particles just uploaded
  }
}

void drawScene(Scene& scene) {
  // Objects are only added at start-up: the order is worked out once, at the first frame.
  if (scene.drawOrder.size() != scene.allObjects.size()) scene.drawOrder = drawingOrder(scene.allObjects);
  drawFrame(*scene.context, scene.drawOrder, scene.overlayPipeline, scene.particlePipeline,
            scene.particleDraws);
}

void destroySceneParticles(Scene& scene) {
  for (ParticleBuffers& buffers : scene.particleSystems) destroyParticleBuffers(buffers);
  scene.particleSystems.clear();
  scene.particleDraws.clear();
}

int destroySceneObjects(Scene& scene) {
  const VkDevice device = scene.context->device;
  for (RenderedObject& object : scene.renderObjects) destroyRenderedObject(device, object);
  const int released =
      static_cast<int>(scene.renderObjects.size()) + destroyOverlay(device, scene.overlay);
  for (const Mesh& mesh : scene.shapeMeshes) destroyMeshOnce(device, mesh);
  scene.shapeMeshes.clear();
  return released;
}

void destroySceneLights(Scene& scene) {
  destroyDirLights(scene.lights.directional);
  destroyPointLights(scene.lights.point);
  destroySpotLights(scene.lights.spot);
}
