// The level's static part as the game builds it: what is made in which order, the descriptor
// sets it needs, where the models stand, and one whole frame of it under the validation layer.
#include "RenderFixture.h"

#include "Main/Scene.h"
#include "render/Draw.h"
#include "render/ModelImport.h"
#include "render/Pipelines.h"
#include "render/Textures.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>
#include <kel.h>

#include <limits>

namespace {

struct Bounds {
  glm::vec3 low = glm::vec3(std::numeric_limits<float>::max());
  glm::vec3 high = glm::vec3(std::numeric_limits<float>::lowest());
  void add(glm::vec3 p) {
    low = glm::min(low, p);
    high = glm::max(high, p);
  }
};

// Where the GPU puts an object's vertices: skinned ones through their bone matrices (as the
// skinned vertex shader blends them), then the model matrix.
Bounds worldBounds(const std::vector<RenderedObject*>& objects, const std::string& path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs);
  Bounds bounds;
  if (scene == nullptr) return bounds;
  for (std::size_t i = 0; i < objects.size() && i < scene->mNumMeshes; ++i) {
    const RenderedObject& object = *objects[i];
    const aiMesh& mesh = *scene->mMeshes[i];
    const std::vector<SkinnedVertex> vertices = skinnedVerticesOf(mesh);
    for (const SkinnedVertex& vertex : vertices) {
      glm::mat4 skin(1.0f);
      if (object.skinned) {
        skin = glm::mat4(0.0f);
        for (int k = 0; k < 4; ++k) {
          skin += vertex.boneWeights[k] * object.boneMatrices[static_cast<std::size_t>(vertex.boneIds[k])];
        }
      }
      bounds.add(glm::vec3(object.modelMatrix * skin * glm::vec4(vertex.position, 1.0f)));
    }
  }
  return bounds;
}

class StaticScene : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    createScenePipelines();
    testing::internal::CaptureStdout();
    buildStaticScene(context, scene);
    log = testing::internal::GetCapturedStdout();
  }
  // Releases in the game's shutdown order: pictures, objects, lights, pipelines.
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      testing::internal::CaptureStdout();
      destroyTextures(context);
      destroySceneObjects(device, scene);
      destroyDirLights(scene.lights.directional);
      destroyPointLights(scene.lights.point);
      destroySpotLights(scene.lights.spot);
      destroyPipelines(scene.overlayPipeline, scene.particlePipeline);
      testing::internal::GetCapturedStdout();
    }
    RenderTest::TearDown();
  }
  Scene scene = {};
  std::string log;
};

TEST_F(StaticScene, BuildsGroundCrateAndModelsInTheLevelsOrder) {
  ASSERT_GE(scene.allObjects.size(), 2u);
  EXPECT_EQ(scene.allObjects[0]->mesh.indexCount, 36u); // the ground box
  EXPECT_EQ(scene.allObjects[0]->material, glm::vec4(0.8f, 0.8f, 0.8f, 1.0f));
  EXPECT_EQ(scene.allObjects[1]->material, glm::vec4(0.8f, 0.3f, 0.1f, 1.0f));

  // Bird, player, sword, ship, enemy follow in that order, each group contiguous.
  std::vector<RenderedObject*> expected = {scene.allObjects[0], scene.allObjects[1]};
  for (const auto* group : {&scene.birdObjects, &scene.playerObjects, &scene.swordObjects,
                            &scene.shipObjects, &scene.enemyObjects}) {
    EXPECT_FALSE(group->empty());
    expected.insert(expected.end(), group->begin(), group->end());
  }
  EXPECT_EQ(scene.allObjects, expected);
  EXPECT_EQ(scene.objects.size(), scene.allObjects.size());

  for (const RenderedObject* object : scene.playerObjects) EXPECT_EQ(object->animationIndex, 2);
  for (const RenderedObject* object : scene.enemyObjects) {
    EXPECT_EQ(object->material, glm::vec4(1, 1, 1, 2) - glm::vec4(0.1f, 0.9f, 0.3f, 10.0f));
  }
  // The counts line comes once, after the bird and the player.
  const std::string counts = "All Rendered Objects count: " +
                             std::to_string(2 + scene.birdObjects.size() + scene.playerObjects.size()) +
                             "\nPlayer RO count: " + std::to_string(scene.playerObjects.size()) + "\n";
  EXPECT_EQ(log.find(counts), log.rfind(counts));
  EXPECT_NE(log.find(counts), std::string::npos) << log;
  EXPECT_LT(log.find(counts), log.find("assets/models/sword.fbx") == std::string::npos
                                  ? log.size() : log.rfind("ABOUT TO EXTRACT SKELETON"));
}

// The pool is sized from levelDescriptorDemand; the scene must not need more (or fewer) sets.
TEST_F(StaticScene, NeedsExactlyTheDescriptorSetsThePoolIsSizedFor) {
  std::uint32_t sceneObjects = 0, skinnedObjects = 0, overlayObjects = 0;
  for (const RenderedObject* object : scene.allObjects) {
    if (object->isOverlay) {
      ++overlayObjects;
    } else if (object->skinned) {
      ++skinnedObjects;
    } else {
      ++sceneObjects;
    }
  }
  EXPECT_EQ(sceneObjects, levelDescriptorDemand.sceneObjects);
  EXPECT_EQ(skinnedObjects, levelDescriptorDemand.skinnedObjects);
  EXPECT_EQ(overlayObjects, levelDescriptorDemand.overlayObjects);
  EXPECT_EQ(levelDescriptorDemand.particleSystems, 0u);
}

// Characters stand upright on their floors: feet on the ground's top (y = -4.875) for the
// 2-unit player, on the ship's stern castle deck (y = 7) for the 3-unit pirate.
TEST_F(StaticScene, CharactersStandUprightOnTheirFloors) {
  const Bounds player = worldBounds(scene.playerObjects, "assets/models/walking_simple.fbx");
  EXPECT_NEAR(player.low.y, -4.875f, 0.05f);
  EXPECT_NEAR(player.high.y, -2.875f, 0.3f);
  EXPECT_NEAR(0.5f * (player.low.x + player.high.x), 0.0f, 0.5f);

  const Bounds enemy = worldBounds(scene.enemyObjects, "assets/models/Piratev4.fbx");
  EXPECT_NEAR(enemy.low.y, 7.0f, 0.1f);
  EXPECT_NEAR(enemy.high.y, 10.0f, 0.4f);
  EXPECT_NEAR(0.5f * (enemy.low.x + enemy.high.x), -22.5f, 0.7f);
  EXPECT_NEAR(0.5f * (enemy.low.z + enemy.high.z), 45.0f, 0.7f);
}

TEST_F(StaticScene, ShipFloatsAtItsBodyWithTheMastUpAndTheSwordIsAtTheHand) {
  const Bounds ship = worldBounds(scene.shipObjects, "assets/models/ship.fbx");
  EXPECT_GT(ship.high.y, 35.0f);     // mast top, above the body at y = -2
  EXPECT_LT(ship.low.y, -5.0f);      // keel
  EXPECT_NEAR(0.5f * (ship.low.z + ship.high.z), 45.0f, 1.0f);
  EXPECT_LT(ship.low.x, -25.0f);
  EXPECT_GT(ship.high.x, 35.0f);

  const Bounds sword = worldBounds(scene.swordObjects, "assets/models/sword.fbx");
  EXPECT_NEAR(0.5f * (sword.low.x + sword.high.x), -2.5f, 0.3f);
  EXPECT_NEAR(sword.high.x - sword.low.x, 6.0f, 0.2f);

  const Bounds bird = worldBounds(scene.birdObjects, "assets/models/bird_unrigged.dae");
  EXPECT_NEAR(0.5f * (bird.low.y + bird.high.y), 5.0f, 0.3f);
  EXPECT_NEAR(0.5f * (bird.low.z + bird.high.z), 20.0f, 0.6f);
}

// Every object's set has every binding its shaders read (or the layer reports it), and the
// overview shows the scene: not the clear colour in the middle of the window.
TEST_F(StaticScene, WholeSceneDrawsCleanlyUnderTheValidationLayer) {
  const glm::mat4 projection = kelCreatePerspectiveProjectionMatrix(
      1.0471975f, static_cast<float>(windowWidth) / windowHeight, 0.1f, 100.0f);
  const SceneCamera camera = overviewCamera();
  for (int frame = 0; frame < 3; ++frame) {
    kelWaitForNextSwapchainImage();
    updateAllObjectUniforms(context, scene.allObjects, projection * camera.view, camera.eye, 0.5f);
    kelStartRecordingCommands();
    drawFrame(context, scene.allObjects, scene.overlayPipeline, scene.particlePipeline, {});
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();
  }
  vkDeviceWaitIdle(device);
  EXPECT_NE(waitForWindowPixel(windowWidth / 2, windowHeight * 3 / 4, 0u), 0xCCFFFFu);
}

} // namespace
