// The pipeline table and the draws: which pipeline an object gets, what is drawn and what is
// not, wireframe, and the cel-shaded bands on a lit sphere, read back from the window.
#include "RenderFixture.h"

#include "render/Draw.h"
#include "render/Lights.h"
#include "render/Overlay.h"
#include "render/Pipelines.h"
#include "render/Shapes.h"
#include "render/Textures.h"
#include "vulkan/DescriptorSets.h"

#include <kel.h>
#include <stb_image_write.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct Toggles {
  bool wireframeOn = false;
  int cull = 0;
  bool skinned = false;
  int expected = 0;
};

void PrintTo(const Toggles& t, std::ostream* out) {
  *out << (t.wireframeOn ? "wireframe" : "filled") << " cull " << t.cull
       << (t.skinned ? " skinned" : " unskinned");
}

class PipelineChoice : public testing::TestWithParam<Toggles> {
protected:
  void TearDown() override {
    wireframe = false;
    cullIndex = 0;
  }
};

TEST_P(PipelineChoice, CombinesCullIndexWireframeAndSkinnedFlag) {
  wireframe = GetParam().wireframeOn;
  cullIndex = GetParam().cull;
  EXPECT_EQ(selectPipelineIndex(GetParam().skinned), GetParam().expected);
}

// Every combination of the toggles and the pipeline it selects: unskinned filled 0-2, unskinned
// wireframe 3-5, skinned filled 6-8 and skinned wireframe 9-11, each cull mode its own; never
// one of the Gouraud pipelines 12-17.
INSTANTIATE_TEST_SUITE_P(
    AllToggles, PipelineChoice,
    testing::Values(Toggles{false, 0, false, 0}, Toggles{false, 1, false, 1},
                    Toggles{false, 2, false, 2}, Toggles{true, 0, false, 3},
                    Toggles{true, 1, false, 4}, Toggles{true, 2, false, 5},
                    Toggles{false, 0, true, 6}, Toggles{false, 1, true, 7},
                    Toggles{false, 2, true, 8}, Toggles{true, 0, true, 9},
                    Toggles{true, 1, true, 10}, Toggles{true, 2, true, 11}));

// The scene drawn by these tests: a camera on +z looking at the origin, the level's lights.
class SceneDraws : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    createScenePipelines();
    overlayPipeline = createOverlayPipeline();
    lights = createStartLights(context);
    viewProjection = viewProjectionLookingAt(eye, glm::vec3(0.0f));
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      for (RenderedObject& object : objects) destroyRenderedObject(device, object);
      releaseLights(lights);
      destroyPipelines(overlayPipeline, VK_NULL_HANDLE);
    }
    wireframe = false;
    cullIndex = 0;
    RenderTest::TearDown();
  }

  // A lit scene object around `mesh`, kept until teardown.
  RenderedObject& addObject(const Mesh& mesh, const glm::mat4& model, glm::vec4 colour) {
    objects.push_back(createRenderedObject(mesh, model, {0.1f, 0.9f, 0.3f, 10.0f}, colour, context, false));
    bindLights(context, lights.point, lights.directional, lights.spot, objects.back());
    return objects.back();
  }

  // Draws every object (visible or not) for a few frames so that the last one is on screen.
  void drawObjects() {
    std::vector<RenderedObject*> all;
    for (RenderedObject& object : objects) {
      updateObjectUniforms(object, viewProjection, glm::vec4(eye, 1.0f), 0.5f);
      all.push_back(&object);
    }
    for (int frame = 0; frame < 3; ++frame) {
      renderFrame([&] { drawFrame(context, all, overlayPipeline, VK_NULL_HANDLE, {}); });
    }
    vkDeviceWaitIdle(device);
  }

  std::uint32_t centrePixel() const {
    return waitForWindowPixel(windowWidth / 2, windowHeight / 2, 0x000000u);
  }

  const glm::vec3 eye = {0.0f, 0.0f, 4.0f};
  glm::mat4 viewProjection = glm::mat4(1.0f);
  VkPipeline overlayPipeline = VK_NULL_HANDLE;
  SceneLights lights = {};
  std::deque<RenderedObject> objects;
};

TEST_F(SceneDraws, TableHoldsEighteenDistinctPipelines) {
  std::set<VkPipeline> distinct(pipelineTable.begin(), pipelineTable.end());
  EXPECT_EQ(distinct.size(), 18u);
  EXPECT_EQ(distinct.count(VK_NULL_HANDLE), 0u);
  EXPECT_NE(overlayPipeline, static_cast<VkPipeline>(VK_NULL_HANDLE));
}

TEST_F(SceneDraws, VisibleObjectIsDrawnAndHiddenOneRecordsNothing) {
  RenderedObject& box = addObject(makeBox(context, {1.5f, 1.5f, 1.5f}), glm::mat4(1.0f), {1, 0, 0, 1});
  box.visible = false;
  drawObjects();
  EXPECT_EQ(waitForWindowPixel(windowWidth / 2, windowHeight / 2, sky), sky);

  box.visible = true;
  drawObjects();
  const Rgb seen = unpackRgb(centrePixel());
  EXPECT_GT(seen.r, 40);  // the box's red, lit
  EXPECT_EQ(seen.g, 0);
  EXPECT_EQ(seen.b, 0);
}

// Scene objects draw indexCount indices; overlay objects the length of their CPU index list.
TEST_F(SceneDraws, OverlayDrawsItsCpuIndexListWhateverTheIndexCount) {
  RenderedObject& box = addObject(makeBox(context, {1.5f, 1.5f, 1.5f}), glm::mat4(1.0f), {1, 0, 0, 1});
  box.mesh.indexCount = 0;
  drawObjects();
  EXPECT_EQ(waitForWindowPixel(windowWidth / 2, windowHeight / 2, sky), sky);

  // An opaque yellow picture over the whole window.
  const std::string path = scratchPath("yellow.png").string();
  const unsigned char yellow[] = {255, 255, 0, 255};
  ASSERT_NE(stbi_write_png(path.c_str(), 1, 1, 4, yellow, 4), 0);
  testing::internal::CaptureStdout();
  initTextures(context);
  const Texture picture = loadTexture(context, path);
  testing::internal::GetCapturedStdout();
  objects.push_back(createOverlayObject(createMesh(context, makeOverlayQuad(), overlayQuadIndices),
                                        placementMatrix(0, 0, 1, 1), {0, 0, 0, 0}, {1, 1, 1, 1},
                                        context, &picture));
  writeTextureBinding(device, objects.back().descriptorSet, picture.imageInfo);
  objects.back().mesh.indexCount = 0;
  drawObjects();
  EXPECT_EQ(waitForWindowPixel(windowWidth / 2, windowHeight / 2, 0xFFFF00u), 0xFFFF00u);
  vkDeviceWaitIdle(device);
  destroyTextures(context);
}

TEST_F(SceneDraws, WireframeLeavesTheSkyBetweenTheEdges) {
  // A box face filling the middle of the window: two triangles meeting on a diagonal.
  addObject(makeBox(context, {3.0f, 3.0f, 0.1f}), glm::mat4(1.0f), {0, 0, 1, 1});
  drawObjects();
  EXPECT_NE(waitForWindowPixel(windowWidth / 2 + 20, windowHeight / 2 - 5, 0u), sky);

  wireframe = true;
  drawObjects();
  // Just off the diagonal the sky shows through; on the face's border there is a line.
  EXPECT_EQ(waitForWindowPixel(windowWidth / 2 + 20, windowHeight / 2 - 5, sky), sky);
  int lineHits = 0;
  for (int x = 0; x < static_cast<int>(windowWidth); ++x) {
    if (windowPixel(x, windowHeight / 2) != sky) ++lineHits;
  }
  EXPECT_GE(lineHits, 2);   // the face's left and right edges at least
  EXPECT_LT(lineHits, 40);  // and not a filled face
}

// A smooth sphere lit by the level's lights shows a handful of flat bands, not a gradient:
// along a line through it only a few distinct colours appear, each over a run of pixels.
TEST_F(SceneDraws, LitSphereShowsFewBroadBands) {
  addObject(makeSphere(context, 48, 24, 1.2f), glm::mat4(1.0f), {0.9f, 0.6f, 0.3f, 1.0f});
  drawObjects();
  ASSERT_NE(waitForWindowPixel(windowWidth / 2, windowHeight / 2, 0u), sky);

  std::map<std::uint32_t, int> pixelsPerColour;
  const int radius = 70;
  for (int dy = -radius; dy <= radius; ++dy) {
    const std::uint32_t pixel = windowPixel(windowWidth / 2, windowHeight / 2 + dy);
    if (pixel != sky) ++pixelsPerColour[pixel];
  }
  int broadBands = 0;
  for (const auto& [colour, count] : pixelsPerColour) {
    if (count >= 8) ++broadBands;
  }
  EXPECT_GE(broadBands, 3) << "too few bands";
  EXPECT_LE(pixelsPerColour.size(), 8u) << "a gradient, not bands";
}

// Each draw is shaded with only the lights its uniforms mark as reaching it: leaving any one of
// them out changes the picture of a sphere they all shine on, and the point light marked alone is
// the one shaded, whichever of the two it is.
TEST_F(SceneDraws, ShadesOnlyTheLightsMarkedAsReachingTheDraw) {
  RenderedObject& sphere = addObject(makeSphere(context, 48, 24, 1.2f),
                                     glm::translate(glm::mat4(1.0f), {0.0f, 1.5f, 0.0f}),
                                     {0.9f, 0.6f, 0.3f, 1.0f});
  const auto pictureWith = [&](std::uint32_t reaching) {
    sphere.reachingLights = reaching;
    updateObjectUniforms(sphere, viewProjection, glm::vec4(eye, 1.0f), 0.5f);
    return pictureOf([&] { drawFrame(context, {&sphere}, overlayPipeline, VK_NULL_HANDLE, {}); });
  };
  const std::vector<std::uint32_t> every = pictureWith(everyLightReaches);
  ASSERT_LT(std::count(every.begin(), every.end(), sky), static_cast<long>(every.size()));
  for (const std::uint32_t left : {firstPointLightReaches, secondPointLightReaches, spotLightReaches}) {
    EXPECT_NE(pictureWith(everyLightReaches & ~left), every) << "without light bit " << left;
  }
  EXPECT_NE(pictureWith(firstPointLightReaches), pictureWith(secondPointLightReaches));
  EXPECT_NE(pictureWith(0u), pictureWith(spotLightReaches));
}

} // namespace
