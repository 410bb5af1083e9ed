// The level's static part: shapes, models, their places and the start lights.
#include "Main/Scene.h"

#include "VkUtils/VkUtils.h"
#include "render/AssetFailure.h"
#include "render/ModelImport.h"
#include "render/Pipelines.h"
#include "render/Shapes.h"
#include "render/Textures.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <string>

namespace {

// Half a turn as the level writes it, in single precision.
constexpr float pi = 3.1415925f;

// The ground's box and the top of it, where characters stand.
constexpr glm::vec3 groundPosition = {0.0f, -5.0f, 0.0f};
constexpr glm::vec3 groundSize = {50.0f, 0.25f, 50.0f};
constexpr float groundTopY = groundPosition.y + groundSize.y / 2.0f;

// Shape objects carry their own Phong factors and colour.
constexpr glm::vec4 groundMaterial = {0.8f, 0.8f, 0.8f, 1.0f};
constexpr glm::vec4 crateMaterial = {0.8f, 0.3f, 0.1f, 1.0f};
constexpr glm::vec4 shapeSpecularColor = {0.05f, 0.8f, 0.5f, 5.0f};

// The crate's body starts here, above the ground it falls onto; its box is drawn at twice the
// unit size.
constexpr glm::vec3 crateStart = {3.0f, 0.0f, 1.5f};
constexpr glm::vec3 crateScale = {2.0f, 2.0f, 2.0f};

// Characters stand on their floor: the capsule's half height (height plus two radii, halved)
// above it. The player's capsule is 1 high with radius 0.5, the enemy's 1 high with radius 1.
constexpr float playerHalfHeight = (1.0f + 2.0f * 0.5f) / 2.0f;
constexpr float enemyHalfHeight = (1.0f + 2.0f * 1.0f) / 2.0f;
constexpr glm::vec3 playerStanding = {0.0f, groundTopY + playerHalfHeight, 0.0f};
// The hand hangs 2.5 to the player's side; the player's own half turn puts it at -x.
constexpr glm::vec3 handOffset = {2.5f, 0.0f, 0.0f};

// The ship's body and the scale its model is made for.
constexpr glm::vec3 shipPosition = {2.0f, -2.0f, 45.0f};
constexpr glm::vec3 shipScale = {3.6f, 1.5f, 1.5f};
// The enemy is warped to x -22.5, z 45, inside the ship's stern castle, and comes to rest on
// its deck: the top of the collision side box (centre 1.5, half height 7.5 above the body).
constexpr float sternDeckY = shipPosition.y + 1.5f + 7.5f;
constexpr glm::vec3 enemyStanding = {-22.5f, sternDeckY + enemyHalfHeight, 45.0f};

// The bird keeps the matrix of its own description; it is never moved.
constexpr glm::vec3 birdPosition = {0.0f, 5.0f, 20.0f};
constexpr glm::vec3 birdAngles = {pi, 0.0f, 0.0f};

// Imported models get the same Phong factors; the enemy's are turned around to stand apart.
constexpr glm::vec4 enemyMaterialFlip = {1.0f, 1.0f, 1.0f, 2.0f};

// Moves freshly made objects into the scene's storage and appends them to the all-objects list
// and to `group`.
void adoptObjects(Scene& scene, std::vector<RenderedObject>&& made,
                  std::vector<RenderedObject*>& group) {
  for (RenderedObject& object : made) {
    scene.objects.push_back(std::move(object));
    scene.allObjects.push_back(&scene.objects.back());
    group.push_back(&scene.objects.back());
  }
}

// Moves an object around a generated shape into the scene and the all-objects list.
RenderedObject& adoptShape(Scene& scene, RenderedObject&& object) {
  scene.objects.push_back(std::move(object));
  scene.allObjects.push_back(&scene.objects.back());
  return scene.objects.back();
}

// A generated mesh; a device without memory for it stops the start-up like a broken asset.
Mesh makeBoxOrStop(const RenderContext& context, glm::vec3 size, const std::string& what) {
  try {
    return makeBox(context, size);
  } catch (const AssetLoadError& failure) {
    reportAssetFailure("Could not create the " + what + " mesh: " + failure.what());
  }
}

} // namespace

glm::mat4 restingBodyMatrix(glm::vec3 position, glm::vec3 scale) {
  return makeModelMatrix(position, scale, {0.0f, 0.0f, pi});
}

RenderedObject& createGround(const RenderContext& context, Scene& scene) {
  const Mesh box = makeBoxOrStop(context, groundSize, "ground");
  return adoptShape(scene, createRenderedObject(box, makeModelMatrix(groundPosition, {1, 1, 1}, {0, 0, 0}),
                                                groundMaterial, shapeSpecularColor, context, false));
}

RenderedObject& createCrate(const RenderContext& context, Scene& scene) {
  const Mesh box = makeBoxOrStop(context, {1.0f, 1.0f, 1.0f}, "crate");
  return adoptShape(scene, createRenderedObject(box, restingBodyMatrix(crateStart, crateScale),
                                                crateMaterial, shapeSpecularColor, context, false));
}

void importBird(const RenderContext& context, Scene& scene) {
  std::vector<RenderedObject> bird = importModel("assets/models/bird_unrigged.dae", context);
  const glm::mat4 birdMatrix = makeModelMatrix(birdPosition, {1.0f, 1.0f, 1.0f}, birdAngles);
  for (RenderedObject& object : bird) {
    object.rootNode.transformation *= makeModelMatrix({0, 0, 0}, {1, 1, 1}, {pi / 2.0f, 0, 0});
    object.modelMatrix = birdMatrix;
  }
  adoptObjects(scene, std::move(bird), scene.birdObjects);
}

void importPlayer(const RenderContext& context, Scene& scene) {
  std::vector<RenderedObject> player = importModel("assets/models/walking_simple.fbx", context);
  for (RenderedObject& object : player) {
    object.animationIndex = 2;
    // A half turn about x that, with the character's own half turn about z, stands it upright.
    object.rootNode.transformation *= glm::scale(glm::mat4(1.0f), {1.0f, -1.0f, -1.0f});
    poseFromNodeTree(object);
    object.modelMatrix = restingBodyMatrix(playerStanding, {1.0f, 1.0f, 1.0f});
  }
  adoptObjects(scene, std::move(player), scene.playerObjects);
}

void importSword(const RenderContext& context, Scene& scene) {
  std::vector<RenderedObject> sword = importModel("assets/models/sword.fbx", context);
  const glm::mat4 hand = restingBodyMatrix(playerStanding, {1, 1, 1}) *
                         glm::translate(glm::mat4(1.0f), handOffset);
  for (RenderedObject& object : sword) {
    object.modelMatrix = restingBodyMatrix(glm::vec3(hand[3]), {1.0f, 1.0f, 1.0f});
  }
  adoptObjects(scene, std::move(sword), scene.swordObjects);
}

void importShip(const RenderContext& context, Scene& scene) {
  std::vector<RenderedObject> ship = importModel("assets/models/ship.fbx", context);
  for (RenderedObject& object : ship) object.modelMatrix = restingBodyMatrix(shipPosition, shipScale);
  adoptObjects(scene, std::move(ship), scene.shipObjects);
}

void importEnemy(const RenderContext& context, Scene& scene) {
  std::vector<RenderedObject> enemy = importModel("assets/models/Piratev4.fbx", context);
  for (RenderedObject& object : enemy) {
    object.material = enemyMaterialFlip - object.material;
    object.modelMatrix = restingBodyMatrix(enemyStanding, {1.0f, 1.0f, 1.0f});
  }
  adoptObjects(scene, std::move(enemy), scene.enemyObjects);
}

void lightScene(const RenderContext& context, Scene& scene) {
  scene.lights = createStartLights(context);
  bindSceneLights(context, scene.lights, scene.allObjects);
}

void buildStaticScene(const RenderContext& context, Scene& scene) {
  initTextures(context);
  scene.overlayPipeline = createOverlayPipeline();
  scene.particlePipeline = createParticlePipeline();
  createGround(context, scene);
  createCrate(context, scene);
  importBird(context, scene);
  importPlayer(context, scene);
  std::printf("All Rendered Objects count: %i\nPlayer RO count: %i\n",
              static_cast<int>(scene.allObjects.size()), static_cast<int>(scene.playerObjects.size()));
  importSword(context, scene);
  importShip(context, scene);
  importEnemy(context, scene);
  lightScene(context, scene);
}

SceneCamera overviewCamera() {
  SceneCamera camera = {};
  // High over the ground's far side, looking across the crate and the player to the ship, with
  // the key light behind the ship: every model is in view at once.
  const glm::vec3 eye = {12.0f, 26.0f, -38.0f};
  const glm::vec3 target = {0.0f, -4.0f, 22.0f};
  camera.view = glm::lookAt(eye, target, {0.0f, 1.0f, 0.0f});
  camera.eye = glm::vec4(eye, 1.0f);
  return camera;
}

void updateAllObjectUniforms(const RenderContext& context, const std::vector<RenderedObject*>& objects,
                             const glm::mat4& viewProjection, glm::vec4 eye, float brightness) {
  for (RenderedObject* object : objects) {
    updateObjectUniforms(*object, viewProjection, eye, brightness);
    writeUniformBinding(context, object->descriptorSet, object->uniformBuffer, 0);
  }
}

int destroySceneObjects(VkDevice device, Scene& scene) {
  for (RenderedObject* object : scene.allObjects) destroyRenderedObject(device, *object);
  return static_cast<int>(scene.allObjects.size());
}
