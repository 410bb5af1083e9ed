// Lights: the start values, binding them (and bones) into the sets of every kind of object, the
// light cycle and its toggle, and the release with its log lines.
#include "RenderFixture.h"

#include "render/Lights.h"
#include "render/Shapes.h"

#include <cmath>

namespace {

TEST(StartLights, AreTheLevelsTwoDirectionalTwoPointAndOneSpotLight) {
  const std::vector<DirLight> directional = startDirLights();
  ASSERT_EQ(directional.size(), 2u);
  EXPECT_EQ(directional[0].color, glm::vec3(0.8f));
  EXPECT_EQ(directional[0].direction, glm::vec3(0.0f, -1.0f, -1.0f));
  EXPECT_EQ(directional[1].color, glm::vec3(0.3f));
  EXPECT_EQ(directional[1].direction, glm::vec3(0.0f, 1.0f, -1.0f));

  const std::vector<PointLight> point = startPointLights();
  ASSERT_EQ(point.size(), 2u);
  EXPECT_EQ(point[0].position, glm::vec3(0.0f));
  EXPECT_EQ(point[1].position, glm::vec3(0.0f, 3.0f, -1.0f));
  for (const PointLight& light : point) {
    EXPECT_EQ(light.color, glm::vec3(0.3f));
    EXPECT_EQ(light.attenuation, glm::vec3(1.0f, 0.4f, 0.1f));
  }

  const std::vector<SpotLight> spot = startSpotLights();
  ASSERT_EQ(spot.size(), 1u);
  EXPECT_EQ(spot[0].color, glm::vec3(0.5f));
  EXPECT_EQ(spot[0].position, glm::vec3(0.0f, 0.0f, 5.0f));
  EXPECT_EQ(spot[0].direction, glm::vec3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(spot[0].cosOuter, std::cos(0.4f));
  EXPECT_EQ(spot[0].cosInner, std::cos(0.35f));
}

// The level's start lights, and objects on one unit box made for them; at the end the objects
// go first, then the lights with their log lines.
class Lights : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    lights = createStartLights(context);
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      for (RenderedObject& object : objects) destroyRenderedObject(device, object);
      EXPECT_EQ(releaseLights(lights), "Destroying Dirlight\nDestroyed Dirlight\n"
                                       "Destroying PointLight\nDestroying Spotlight\n");
    }
    RenderTest::TearDown();
  }

  enum class Kind { scene, overlay, skinned };

  // Objects of these kinds and materials on a shared unit box, made as each kind is made, with a
  // white second colour; the list of all of them.
  std::vector<RenderedObject*> boxObjects(const std::vector<std::pair<Kind, glm::vec4>>& made) {
    const Mesh box = makeBox(context, {1, 1, 1});
    const glm::mat4 at(1.0f);
    const glm::vec4 white = {1, 1, 1, 1};
    for (const auto& [kind, material] : made) {
      objects.push_back(kind == Kind::overlay
                            ? createOverlayObject(box, at, material, white, context, nullptr)
                            : createRenderedObject(box, at, material, white, context,
                                                   kind == Kind::skinned));
    }
    std::vector<RenderedObject*> all;
    for (RenderedObject& object : objects) all.push_back(&object);
    return all;
  }

  SceneLights lights = {};
  std::vector<RenderedObject> objects;
};

// A scene object gets bindings 1 to 3, a skinned one also its bones at 4, an overlay object
// nothing. A light written into an overlay set (binding 1 holds its picture there, 2 and 3 do
// not exist) or a missing binding would be reported by the validation layer.
TEST_F(Lights, EachKindOfObjectGetsTheBindingsItsLayoutHas) {
  const glm::vec4 white = {1, 1, 1, 1};
  const std::vector<RenderedObject*> all =
      boxObjects({{Kind::scene, white}, {Kind::overlay, white}, {Kind::skinned, white}});
  objects[2].skinned = true;
  objects[2].boneMatrices[7] = glm::mat4(2.0f);

  bindSceneLights(context, lights, all);
  EXPECT_EQ(objects[0].boneUpload.buffer, static_cast<VkBuffer>(VK_NULL_HANDLE));
  EXPECT_EQ(objects[1].boneUpload.buffer, static_cast<VkBuffer>(VK_NULL_HANDLE));
  ASSERT_NE(objects[2].boneUpload.buffer, static_cast<VkBuffer>(VK_NULL_HANDLE));
  EXPECT_EQ(objects[2].boneUpload.items.size(), 255u);
  EXPECT_EQ(objects[2].boneUpload.items[7], glm::mat4(2.0f));
}

TEST_F(Lights, FirstCycleFrameTurnsTheGroundGreyAndMovesTheSecondLights) {
  const glm::vec4 ground = {0.8f, 0.8f, 0.8f, 1.0f}, other = {0.8f, 0.3f, 0.1f, 1.0f};
  const std::vector<RenderedObject*> all =
      boxObjects({{Kind::scene, ground}, {Kind::scene, other}});
  bindSceneLights(context, lights, all);

  LightCycle cycle = {};
  cycle.on = true;
  lightCycleStep(context, cycle, lights, all);
  const float t = 0.01f;
  EXPECT_EQ(cycle.angle, t);
  EXPECT_EQ(objects[0].material, glm::vec4(0.9f, 0.9f, 0.9f, 1.0f));
  EXPECT_EQ(objects[1].material, glm::vec4(0.8f, 0.3f, 0.1f, 1.0f));
  EXPECT_EQ(lights.point.items[1].position, glm::vec3(0.0f, 3.0f * std::sin(t), 0.0f));
  EXPECT_EQ(lights.directional.items[1].direction, glm::vec3(0.0f, std::sin(t), std::cos(t)));
  EXPECT_EQ(lights.directional.items[1].color,
            glm::vec3(std::cos(t) * std::cos(t), (std::sin(t) + 1.0f) / 2.0f, (std::cos(t) + 1.0f) / 2.0f));
  // The first lights of each kind stay as they start.
  EXPECT_EQ(lights.directional.items[0].direction, startDirLights()[0].direction);
  EXPECT_EQ(lights.point.items[0].position, startPointLights()[0].position);
}

TEST_F(Lights, CycleOffKeepsTheLightsAndOnAgainContinuesFromWhereItStopped) {
  const std::vector<RenderedObject*> none;
  LightCycle cycle = {};
  for (int frame = 0; frame < 50; ++frame) lightCycleStep(context, cycle, lights, none);
  EXPECT_EQ(cycle.angle, 0.0f);
  EXPECT_EQ(lights.directional.items[1].color, startDirLights()[1].color);
  EXPECT_EQ(lights.point.items[1].position, startPointLights()[1].position);

  cycle.on = true;
  lightCycleStep(context, cycle, lights, none);
  lightCycleStep(context, cycle, lights, none);
  cycle.on = false;
  const glm::vec3 stoppedColour = lights.directional.items[1].color;
  for (int frame = 0; frame < 20; ++frame) lightCycleStep(context, cycle, lights, none);
  EXPECT_EQ(lights.directional.items[1].color, stoppedColour);
  cycle.on = true;
  lightCycleStep(context, cycle, lights, none);
  EXPECT_FLOAT_EQ(cycle.angle, 0.03f);
}

} // namespace
