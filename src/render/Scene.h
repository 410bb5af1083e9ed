// What the picture is made of, and all that the world may ask of it: models and boxes added to
// the draw list, the scene's lights, the health bar, the win picture, the walk animation and the
// particle systems drawn. The renderer steps and draws it each frame (Renderer.h).
#pragma once

#include "render/CameraView.h"
#include "render/Draw.h"
#include "render/Lights.h"
#include "render/Overlay.h"
#include "render/ParticleBuffers.h"
#include "render/RenderedObject.h"
#include "vulkan/RenderContext.h"

#include <glm/glm.hpp>

#include <deque>
#include <string>
#include <vector>

// Everything the picture draws. The scene owns the render objects it makes, in `renderObjects`,
// whose elements never move; the all-objects list points into it and at the overlay's objects,
// which the overlay owns.
struct Scene {
  const RenderContext* context = nullptr; // not owned: the renderer's
  std::deque<RenderedObject> renderObjects;
  std::vector<RenderedObject*> allObjects; // creation order
  std::vector<RenderedObject*> drawOrder;  // the same objects as drawn (drawingOrder, Draw.h)
  std::vector<Mesh> shapeMeshes;           // made by the set-up beside the ground, never drawn
  SceneLights lights = {};
  Overlay overlay = {};
  // The buffers of the particle systems the world handed over, and their quads and sets, in the
  // order they are drawn; empty until the world hands its systems over.
  std::vector<ParticleBuffers> particleSystems;
  std::vector<ParticleDraw> particleDraws;
  VkPipeline overlayPipeline = VK_NULL_HANDLE;
  VkPipeline particlePipeline = VK_NULL_HANDLE;
  LightCycle lightCycle = {};
  int frameCounter = 0;
};

// Start-up, before the level's first object: the textures, the overlay and particle pipelines.
void prepareScene(Scene& scene);
// A box of `size` at `position`, in `colour`, with the shapes' own specular colour; appended to
// the all-objects list.
RenderedObject* addBox(Scene& scene, glm::vec3 size, glm::vec3 position, glm::vec4 colour);
// Imports a model; its objects are appended to the all-objects list and returned in file order.
// A model that cannot be imported is reported and stops the start-up (AssetLoadError).
std::vector<RenderedObject*> addModel(Scene& scene, const std::string& path);
// The set-up's other shapes, made after the ground: a cylinder, a sphere and a torus, whose
// uploads are part of the start-up's log, given to no object (so they take no serial number and
// are never drawn), released with the scene's objects.
void addSetUpShapes(Scene& scene);
// The overlay (glyph, health bar, win picture), whose objects follow in the all-objects list.
void addOverlay(Scene& scene);
// Once every object exists: the start lights, bound to every scene object, and each overlay
// object's picture.
void lightScene(Scene& scene, const LightValues& lights);

// From now on the scene draws these particle systems' frames, in this order, after every object:
// each gets its buffers and set, made now from what it holds. The frames must outlive the
// scene's release of them (destroySceneParticles).
void drawParticleFrames(Scene& scene, const std::vector<const ParticleFrame*>& inDrawOrder);

// The health bar shows health / maxHealth.
void showHealth(Scene& scene, int health, int maxHealth);
// The win picture, hidden until the player wins.
void showWinPicture(Scene& scene);
bool winPictureShown(const Scene& scene);
// The player's objects walk while the forward/backward axis is not 0, and stand otherwise.
void showWalking(const std::vector<SceneObject*>& playerObjects, int forwardAxis);

// The start of a frame's picture, after the wait for its image: the animated objects are posed
// (their bone buffers may be rewritten only now), the spot light uploaded and the light cycle
// stepped while it is on.
void animateScene(Scene& scene, double elapsedSeconds, bool lightCycleOn);
// Which point and spot lights reach each object where it stands now (LightReach.h); overlay and
// skinned objects keep every light.
void markReachingLights(Scene& scene);
// Per-object uniforms from the view, with the lights that reach each object: every object of the
// list, overlay and hidden ones too. The objects' sets point at their buffers from the start and
// are not written again.
void placeObjects(Scene& scene, const CameraView& view, float brightness);
// Copies what the particle systems' updates changed since the last upload to their buffers:
// once a frame, after the wait for its image and the world's step, before its draws are recorded.
void uploadParticles(Scene& scene);
// Records the frame's draws: each visible object in drawing order (drawingOrder, Draw.h), then
// the particles.
void drawScene(Scene& scene);

// Releases the particle systems' buffers, in draw order.
void destroySceneParticles(Scene& scene);
// Releases the render objects the scene owns, in creation order, then the overlay's, then the
// shape meshes; the number of objects released.
int destroySceneObjects(Scene& scene);
// Releases the three light arrays, with their log lines.
void destroySceneLights(Scene& scene);
