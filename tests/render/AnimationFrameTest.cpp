// Animation on the GPU side, under the validation layer: the pose models get at import, the
// per-frame pass with its bone-buffer upload every fourth frame (read back from the buffer's
// host-coherent memory), the standing index on the shipped player, the bone-count limit of a
// model file, the cost of one pass over the player and the pirate, and a skinned arm drawn where
// its pose put it.
#include "AnimatedFixture.h"
#include "ModelFixtures.h"
#include "RenderFixture.h"

#include "render/Animation.h"
#include "render/AssetFailure.h"
#include "render/Draw.h"
#include "render/Lights.h"
#include "render/ModelImport.h"
#include "render/Pipelines.h"

#include <FrameworkState.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <regex>
#include <thread>

namespace {

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4f) << what << " element [" << c << "][" << r << "]";
    }
  }
}

glm::mat4 translation(glm::vec3 offset) { return glm::translate(glm::mat4(1.0f), offset); }

glm::mat4 turnAboutZ(float radians) {
  return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0.0f, 0.0f, 1.0f));
}

// The arm fixture's bone finals in "Swing" for the given bone angles (Tip never animated).
std::map<std::string, glm::mat4> armFinals(const AnimatedFixtureModel& model, float armAngle,
                                           float handAngle) {
  const glm::mat4 arm = translation({0, 1, 0}) * turnAboutZ(armAngle);
  const glm::mat4 hand = arm * translation({0, 1, 0}) * turnAboutZ(handAngle);
  const glm::mat4 tip = hand * translation({0, 1, 0});
  return {{"Arm", arm * glm::inverse(bindGlobal(model, 0))},
          {"Hand", hand * glm::inverse(bindGlobal(model, 1))},
          {"Tip", tip * glm::inverse(bindGlobal(model, 2))}};
}

// Where skinning with the object's bone matrices puts a vertex of the file's mesh.
glm::vec3 skinnedPosition(const RenderedObject& object, const SkinnedVertex& vertex) {
  glm::mat4 skin(0.0f);
  for (int k = 0; k < 4; ++k) {
    skin += vertex.boneWeights[k] * object.boneMatrices[static_cast<std::size_t>(vertex.boneIds[k])];
  }
  return glm::vec3(skin * glm::vec4(vertex.position, 1.0f));
}

class AnimationFrames : public RenderTest {
protected:
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      for (RenderedObject& object : objects) destroyRenderedObject(device, object);
      objects.clear();
    }
    RenderTest::TearDown();
  }

  // Imports a model with its log captured; its objects are released at teardown.
  std::string import(const std::string& path) {
    testing::internal::CaptureStdout();
    std::vector<RenderedObject> imported = importModel(path, context);
    const std::string log = testing::internal::GetCapturedStdout();
    for (RenderedObject& object : imported) objects.push_back(std::move(object));
    return log;
  }

  // Gives every skinned object its bone buffer at binding 4, as the scene set-up does.
  void createBoneBuffers() {
    for (RenderedObject& object : objects) {
      if (!object.skinned) continue;
      object.boneUpload = createUniformArray(context, object.boneMatrices);
      bindBones(context, object.boneUpload, object);
    }
  }

  std::vector<RenderedObject*> allObjects() {
    std::vector<RenderedObject*> all;
    for (RenderedObject& object : objects) all.push_back(&object);
    return all;
  }

  // The 255 matrices in a bone buffer, read through a mapping of its host-coherent memory.
  std::vector<glm::mat4> readBoneBuffer(VkBuffer buffer) const {
    const KelBufferMemory& backing = kelState().bufferMemories.at(buffer);
    std::vector<glm::mat4> matrices(maxBones);
    void* mapped = kelState().device.mapMemory(*backing.memory, 0, backing.bufferSize);
    std::memcpy(matrices.data(), mapped, maxBones * sizeof(glm::mat4));
    kelState().device.unmapMemory(*backing.memory);
    return matrices;
  }

  void expectArmFinals(const RenderedObject& object, const std::map<std::string, glm::mat4>& finals,
                       const std::string& what) {
    for (const auto& [bone, matrix] : finals) {
      const auto slot = static_cast<std::size_t>(object.boneIndexByName.at(bone));
      expectMatrixNear(object.bones[slot]->final, matrix, what + " " + bone);
      expectMatrixNear(object.boneMatrices[slot], matrix, what + " slot of " + bone);
    }
  }

  std::deque<RenderedObject> objects;
};

// The first key of animation 0: Arm unturned, Hand turned 0.2 rad; Tip follows by its node.
TEST_F(AnimationFrames, ImportPosesTheFirstKeyOfAnimationZero) {
  const AnimatedFixtureModel model = twoBoneArm();
  const auto path = scratchPath("arm.fbx");
  writeAnimatedFixture(model, path);
  const std::string log = import(path.string());
  EXPECT_NE(log.find("ABOUT TO EXTRACT SKELETON\nHAS ANIMATIONS, LOADING\n"
                     "ANIMATION #0 DURATION IS 48.000000 TPS: 24\n"
                     "ANIMATION #1 DURATION IS 24.000000 TPS: 24\n"),
            std::string::npos)
      << log;
  ASSERT_EQ(objects.size(), 1u);
  const RenderedObject& arm = objects[0];
  ASSERT_TRUE(arm.skinned);
  ASSERT_NE(arm.animations, nullptr);
  ASSERT_EQ(arm.animations->size(), 2u);
  EXPECT_EQ(arm.animationIndex, 0);
  expectArmFinals(arm, armFinals(model, 0.0f, 0.2f), "import");
}

TEST_F(AnimationFrames, ImportWithoutAnimationsKeepsTheNodeTransformPose) {
  AnimatedFixtureModel model = twoBoneArm();
  model.animations.clear();
  const auto path = scratchPath("still.fbx");
  writeAnimatedFixture(model, path);
  const std::string log = import(path.string());
  EXPECT_EQ(log.find("HAS ANIMATIONS"), std::string::npos) << log;
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_NE(objects[0].animations, nullptr);
  EXPECT_TRUE(objects[0].animations->empty());
  expectArmFinals(objects[0], armFinals(model, 0.0f, 0.0f), "bind pose");

  // The per-frame pass keeps that pose too, whatever index the object holds.
  createBoneBuffers();
  objects[0].animationIndex = standingAnimationIndex;
  animateFrame(allObjects(), 0, 0.6, context);
  EXPECT_EQ(objects[0].animationIndex, walkAnimationIndex);
  expectArmFinals(objects[0], armFinals(model, 0.0f, 0.0f), "after a pass");
}

// The buffer is overwritten with a marker before each frame: only frames 0, 4 and 8 replace it,
// each with the pose of that frame's elapsed time; the others leave the marker and the pose.
TEST_F(AnimationFrames, BoneBufferIsRewrittenOnEveryFourthFrameOnly) {
  const AnimatedFixtureModel model = twoBoneArm();
  const auto path = scratchPath("arm.fbx");
  writeAnimatedFixture(model, path);
  import(path.string());
  ASSERT_EQ(objects.size(), 1u);
  createBoneBuffers();
  RenderedObject& arm = objects[0];
  EXPECT_EQ(kelState().bufferMemories.at(arm.boneUpload.buffer).bufferSize, 16320u);

  const std::vector<glm::mat4> marker(maxBones, glm::mat4(-9.0f));
  std::vector<glm::mat4> lastPose = arm.boneMatrices;
  for (int frame = 0; frame <= 9; ++frame) {
    kelCopyDataIntoHostCoherentBuffer(arm.boneUpload.buffer, marker.data(), 16320);
    // 0.1 s a frame: the arm's keys span 1 s, so every posing frame has a pose of its own.
    const double elapsed = 0.1 * frame + 0.05;
    animateFrame(allObjects(), frame, elapsed, context);
    const std::vector<glm::mat4> uploaded = readBoneBuffer(arm.boneUpload.buffer);
    if (frame % 4 == 0) {
      const float f = static_cast<float>(elapsed);
      expectArmFinals(arm, armFinals(model, 0.6f * f, 0.2f - 0.6f * f), "frame " + std::to_string(frame));
      EXPECT_EQ(uploaded, arm.boneMatrices) << "frame " << frame;
      EXPECT_NE(arm.boneMatrices, lastPose) << "frame " << frame << " kept the old pose";
      lastPose = arm.boneMatrices;
    } else {
      EXPECT_EQ(uploaded, marker) << "frame " << frame << " rewrote the buffer";
      EXPECT_EQ(arm.boneMatrices, lastPose) << "frame " << frame << " posed";
    }
  }
}

// The shipped player: the walk's first key is the bind pose, in which skinning puts every vertex
// where its mesh's node puts it. At -3 the pass shows that pose whatever the time, and returns
// the index to 2, so that the next posing frame walks again.
TEST_F(AnimationFrames, StandingIndexPosesTheFirstWalkKeyAndReturnsToTheWalk) {
  const std::string path = "assets/models/walking_simple.fbx";
  import(path);
  Assimp::Importer reference;
  const aiScene* scene = reference.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs);
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(objects.size(), scene->mNumMeshes);
  ASSERT_GT(scene->mNumAnimations, 2u);
  createBoneBuffers();

  // The largest distance of a skinned vertex from its bind-pose place, over all objects.
  const auto largestMove = [&] {
    float largest = 0.0f;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      for (const SkinnedVertex& vertex : skinnedVerticesOf(modelMeshOf(*scene->mMeshes[i]))) {
        const glm::vec3 bind = glm::vec3(objects[i].modelMatrix * glm::vec4(vertex.position, 1.0f));
        largest = std::max(largest, glm::distance(skinnedPosition(objects[i], vertex), bind));
      }
    }
    return largest;
  };

  for (RenderedObject& object : objects) object.animationIndex = standingAnimationIndex;
  animateFrame(allObjects(), 0, 0.37, context);
  for (const RenderedObject& object : objects) {
    EXPECT_EQ(object.animationIndex, walkAnimationIndex);
    EXPECT_EQ(readBoneBuffer(object.boneUpload.buffer), object.boneMatrices);
  }
  EXPECT_LT(largestMove(), 1e-3f) << "not the standing pose";

  // The next posing frame walks at the elapsed time: a quarter into the walk the limbs are out.
  animateFrame(allObjects(), 4, 0.37, context);
  EXPECT_GT(largestMove(), 0.05f) << "the walk does not move the limbs";
}

// One error line naming the file, and nothing made for the model; 255 bones still import.
struct BoneLimitCase {
  unsigned bones = 0;
  bool accepted = false;
};

void PrintTo(const BoneLimitCase& c, std::ostream* out) { *out << c.bones << " bones"; }

class BoneLimit : public AnimationFrames, public testing::WithParamInterface<BoneLimitCase> {};

TEST_P(BoneLimit, MeshWithMoreThan255BonesIsRejectedNamingTheFile) {
  FixtureModel model = {};
  FixtureMesh mesh = fixtureTriangle();
  for (unsigned b = 0; b < GetParam().bones; ++b) {
    char name[16];
    std::snprintf(name, sizeof name, "bone%03u", b); // sorted by name is sorted by number
    mesh.bones.push_back({name, {{b % 3, 1.0f}}});
    model.root.children.push_back({name, glm::mat4(1.0f), {}, {}});
  }
  model.meshes = {mesh};
  model.root.meshes = {0};
  const std::string path = scratchPath("crowd.fbx").string();
  writeFixtureModel(model, "fbxa", path);

  testing::internal::CaptureStdout();
  bool rejected = false;
  try {
    std::vector<RenderedObject> imported = importModel(path, context);
    for (RenderedObject& object : imported) objects.push_back(std::move(object));
  } catch (const AssetLoadError&) {
    rejected = true;
  }
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rejected, !GetParam().accepted) << log;
  if (GetParam().accepted) {
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].bones.size(), GetParam().bones);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  } else {
    const std::string start = "ERROR: Could not import model '" + path + "': ";
    EXPECT_EQ(log.rfind(start, 0), 0u) << log;
    EXPECT_NE(log.find("256 bones"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(" \\(in ModelImport\\.cpp at line #[0-9]+\\)\n$"))) << log;
    EXPECT_EQ(log.find("VK Buffer created"), std::string::npos) << "buffers made before the check";
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, BoneLimit,
                         testing::Values(BoneLimitCase{255, true}, BoneLimitCase{256, false}),
                         [](const auto& info) { return std::to_string(info.param.bones) + "Bones"; });

// The level's two skinned models in one pass: the pirate's walk (its animation 0) moves its
// bones between two posing frames, and the time one pass takes is recorded.
TEST_F(AnimationFrames, OnePassOverPlayerAndPirateMovesThePirateAndIsTimed) {
  import("assets/models/walking_simple.fbx");
  const std::size_t playerCount = objects.size();
  import("assets/models/Piratev4.fbx");
  createBoneBuffers();
  for (std::size_t i = 0; i < playerCount; ++i) objects[i].animationIndex = walkAnimationIndex;

  animateFrame(allObjects(), 0, 0.0, context);
  const std::vector<glm::mat4> pirateStart = objects[playerCount].boneMatrices;

  constexpr int passes = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) animateFrame(allObjects(), 4 * pass, 0.25 + pass * 0.001, context);
  const double microseconds =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / passes;
  RecordProperty("microsecondsPerPass", std::to_string(microseconds));
  std::cout << "[ TIMING   ] one animation pass over " << objects.size() << " skinned objects: "
            << microseconds << " us\n";

  for (const RenderedObject& object : objects) {
    EXPECT_EQ(readBoneBuffer(object.boneUpload.buffer), object.boneMatrices);
  }
  EXPECT_NE(objects[playerCount].boneMatrices, pirateStart) << "the pirate does not walk";
}

// The arm drawn with the skinned pipeline after a pass at 1.0 s (Arm turned 0.6 rad, Hand
// -0.4 rad): the window shows it at the Tip quad's posed place, which the import-time pose
// (time 0) leaves empty.
class SkinnedDraw : public AnimationFrames {
protected:
  void SetUp() override {
    AnimationFrames::SetUp();
    if (HasFatalFailure()) return;
    createScenePipelines();
    lights = createStartLights(context);
    viewProjection = viewProjectionLookingAt(eye, glm::vec3(0.0f, 2.0f, 0.0f));
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      releaseLights(lights);
      destroyPipelines(VK_NULL_HANDLE, VK_NULL_HANDLE);
    }
    AnimationFrames::TearDown();
  }

  void drawObjects() {
    const std::vector<RenderedObject*> all = allObjects();
    for (RenderedObject* object : all) updateObjectUniforms(*object, viewProjection, glm::vec4(eye, 1.0f), 0.5f);
    for (int frame = 0; frame < 3; ++frame) {
      renderFrame([&] { drawFrame(context, all, VK_NULL_HANDLE, VK_NULL_HANDLE, {}); });
    }
    vkDeviceWaitIdle(device);
  }

  // The window pixel a world point lands on.
  std::pair<int, int> pixelOf(glm::vec3 point) const {
    const glm::vec4 clip = viewProjection * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>((ndc.x + 1.0f) * 0.5f * windowWidth),
            static_cast<int>((ndc.y + 1.0f) * 0.5f * windowHeight)};
  }

  // Waits (up to a few seconds) until the pixel shows anything but the sky; returns it.
  std::uint32_t waitForAnythingButSky(int x, int y) const {
    // Presentation reaches the X server asynchronously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint32_t seen = windowPixel(x, y);
    while (seen == sky && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = windowPixel(x, y);
    }
    return seen;
  }

  const glm::vec3 eye = {0.0f, 2.0f, 6.0f};
  glm::mat4 viewProjection = glm::mat4(1.0f);
  SceneLights lights = {};
};

TEST_F(SkinnedDraw, ArmIsDrawnWhereThePassPosedIt) {
  const AnimatedFixtureModel model = twoBoneArm();
  const auto path = scratchPath("arm.fbx");
  writeAnimatedFixture(model, path);
  import(path.string());
  ASSERT_EQ(objects.size(), 1u);
  bindSceneLights(context, lights, allObjects());

  // The middle of the Tip quad (0.25 above its joint, bind place (0, 3.25, 0)) under both poses.
  const glm::vec4 tipMiddle(0.0f, 3.25f, 0.0f, 1.0f);
  const auto tipAt = [&](float armAngle, float handAngle) {
    return glm::vec3(armFinals(model, armAngle, handAngle).at("Tip") * tipMiddle);
  };
  const auto [movedX, movedY] = pixelOf(tipAt(0.6f, -0.4f));
  const auto [startX, startY] = pixelOf(tipAt(0.0f, 0.2f));

  drawObjects();
  EXPECT_NE(waitForAnythingButSky(startX, startY), sky) << "the imported pose is not drawn";
  EXPECT_EQ(waitForWindowPixel(movedX, movedY, sky), sky) << "the posed place is covered already";

  animateFrame(allObjects(), 0, 1.0, context);
  drawObjects();
  EXPECT_NE(waitForAnythingButSky(movedX, movedY), sky) << "the arm did not move there";
  EXPECT_EQ(waitForWindowPixel(startX, startY, sky), sky) << "the arm is still where it started";
}

} // namespace
