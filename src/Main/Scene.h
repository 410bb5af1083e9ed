// The level's static part as it stands until the game world takes it over: the ground and the
// crate at their level places, every model where the level puts it, the start lights, and a
// fixed camera over the whole. The game objects of the level will later own these placements.
#pragma once

#include "Main/Bootstrap.h"
#include "VkUtils/RenderContext.h"
#include "render/Lights.h"
#include "render/RenderedObject.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <deque>
#include <vector>

// What the level allocates from the descriptor pool; the pool is sized for exactly this. A test
// imports the shipped models and holds the numbers to what they really need.
inline constexpr DescriptorDemand levelDescriptorDemand = {
    .sceneObjects = 16, .skinnedObjects = 15, .overlayObjects = 0, .particleSystems = 0};

// Everything the scene set-up makes, owned by the entry function until shutdown. Lists hold
// non-owning pointers into `objects`, whose elements never move.
struct Scene {
  std::deque<RenderedObject> objects;
  std::vector<RenderedObject*> allObjects;    // draw order: creation order
  std::vector<RenderedObject*> playerObjects; // the player's model
  std::vector<RenderedObject*> birdObjects;
  std::vector<RenderedObject*> swordObjects;
  std::vector<RenderedObject*> shipObjects;
  std::vector<RenderedObject*> enemyObjects;
  SceneLights lights = {};
  VkPipeline overlayPipeline = VK_NULL_HANDLE;
  VkPipeline particlePipeline = VK_NULL_HANDLE;
};

// A viewpoint: the view matrix and the eye position handed to shading (w = 1).
struct SceneCamera {
  glm::mat4 view = glm::mat4(1.0f);
  glm::vec4 eye = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Builds the static scene in the level's order. A missing or broken asset stops it with
// AssetLoadError; what was made so far is in `scene` and is released by the usual shutdown.
void buildStaticScene(const RenderContext& context, Scene& scene);

// The ground: a flat box under the whole level, the first object of the list.
RenderedObject& createGround(const RenderContext& context, Scene& scene);
// The crate box, where its body starts.
RenderedObject& createCrate(const RenderContext& context, Scene& scene);
// The imported models, each placed where the level puts its game object.
void importBird(const RenderContext& context, Scene& scene);
void importPlayer(const RenderContext& context, Scene& scene);
void importSword(const RenderContext& context, Scene& scene);
void importShip(const RenderContext& context, Scene& scene);
void importEnemy(const RenderContext& context, Scene& scene);
// The start lights, bound to every object, and each skinned object's bone buffer.
void lightScene(const RenderContext& context, Scene& scene);

// The matrix the physics gives an unrotated body or character at `position`: its rotation
// mapping turns it half a turn about z, and the models are made for that.
glm::mat4 restingBodyMatrix(glm::vec3 position, glm::vec3 scale);

// A fixed camera that looks over the ground, the crate and the ship, until the player's camera
// rig exists.
SceneCamera overviewCamera();

// Writes every object's uniform block for the frame and points binding 0 of its set at it again.
void updateAllObjectUniforms(const RenderContext& context, const std::vector<RenderedObject*>& objects,
                             const glm::mat4& viewProjection, glm::vec4 eye, float brightness);

// Releases every object's GPU buffers, in list order; returns how many objects there were.
int destroySceneObjects(VkDevice device, Scene& scene);
