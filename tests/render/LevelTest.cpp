// The whole level as the game builds it, on the software driver under the validation layer: its
// order, the descriptor sets it needs, where the characters start, and its release.
#include "RenderFixture.h"

#include "Main/Controls.h"
#include "VkUtils/DescriptorSets.h"
#include "render/Overlay.h"
#include "render/Pipelines.h"
#include "render/Textures.h"
#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Level.h"
#include "world/ParticleObject.h"
#include "world/PhysicsObject.h"
#include "world/ScriptHost.h"
#include "world/Weapon.h"
#include "world/Physics.h"
#include "world/Player.h"

#include <kel.h>

namespace {

// The level built the way start-up builds it, released the way shutdown releases it.
class LevelBuild : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    createScenePipelines();
    createPhysicsWorld();
    testing::internal::CaptureStdout();
    initTextures(context);
    overlayPipeline = createOverlayPipeline();
    particlePipeline = createParticlePipeline();
    createGroundObject(context, level);
    overlay = createOverlay(context);
    for (RenderedObject* object : overlayObjectsInListOrder(overlay)) level.allObjects.push_back(object);
    buildLevel(context, level);
    finishLevel(context, level, scripts);
    prepareFirstFrame(context, level);
    log = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      testing::internal::CaptureStdout();
      destroySoundEngine(level.sound);
      destroyTextures(context);
      destroyParticleBuffers(level);
      destroyRenderObjects(device, level);
      destroyOverlay(device, overlay);
      destroyDirLights(level.lights.directional);
      destroyPointLights(level.lights.point);
      destroySpotLights(level.lights.spot);
      destroyPipelines(overlayPipeline, particlePipeline);
      destroyPhysicsWorld();
      testing::internal::GetCapturedStdout();
    }
    player = nullptr;
    RenderTest::TearDown();
  }

  ScriptHost scripts;
  Level level;
  Overlay overlay;
  VkPipeline overlayPipeline = VK_NULL_HANDLE;
  VkPipeline particlePipeline = VK_NULL_HANDLE;
  std::string log;
};

} // namespace

TEST_F(LevelBuild, EverySetTheLevelNeedsComesFromThePool) {
  std::uint32_t sets = 0;
  for (const RenderedObject* object : level.allObjects) {
    EXPECT_NE(object->descriptorSet, VK_NULL_HANDLE) << object->name;
    ++sets;
  }
  for (const ParticleDraw& draw : particleDraws(level)) {
    EXPECT_NE(draw.descriptorSet, VK_NULL_HANDLE);
    ++sets;
  }
  // The level takes a small part of the pool, so a model with many more meshes still fits.
  EXPECT_LT(sets, descriptorPoolSets / 10);
}

TEST_F(LevelBuild, ObjectsComeInTheLevelsOrder) {
  ASSERT_GE(level.allObjects.size(), 5u);
  EXPECT_EQ(level.allObjects[0], level.ground->renderObjects.front()); // the ground first
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_TRUE(level.allObjects[i]->isOverlay) << i;
  EXPECT_FALSE(overlay.winPicture->visible);
  EXPECT_NE(log.find("All Rendered Objects count: 16\nPlayer RO count: 6\n"), std::string::npos);
  EXPECT_LT(log.find("Player RO count"), log.find("[LUA] Enemy Script loaded successfully!"));
  EXPECT_EQ(level.player->vfx.front(), level.jumpParticles.get());
  EXPECT_EQ(player, level.player.get());
  EXPECT_EQ(level.player->weapon, level.bigSword.get());
  EXPECT_TRUE(level.bigSword->flying); // the first throw, before the first frame
  EXPECT_EQ(level.enemy->target, level.player.get());
  EXPECT_EQ(level.sword->type, ObjectType::Weapon);
}

TEST_F(LevelBuild, ThePirateStartsOnTheShipAndThePlayerAtTheOrigin) {
  EXPECT_EQ(level.enemy->ghost->getWorldTransform().getOrigin(), btVector3(-22.5, 1, 45));
  EXPECT_EQ(level.player->ghost->getWorldTransform().getOrigin(), btVector3(0, 0, 0));
  EXPECT_EQ(level.cameraParent->position, glm::vec3(0, -4, 0));
  EXPECT_EQ(level.camera->position, glm::vec3(0, -4, 15));
  EXPECT_EQ(level.cameraParent->parent, level.player.get());
}

TEST_F(LevelBuild, TheCrateCollidesAsTheBoxItIsDrawnAs) {
  const RenderedObject* box = level.crate->renderObjects.front();
  glm::vec3 drawnHalfExtents(0.0f);
  for (const Vertex& vertex : box->mesh.vertices) {
    drawnHalfExtents = glm::max(drawnHalfExtents, glm::abs(vertex.position) * level.crate->scale);
  }
  const auto* shape = dynamic_cast<const btBoxShape*>(level.crate->body->getCollisionShape());
  ASSERT_NE(shape, nullptr);
  const btVector3 halfExtents = shape->getHalfExtentsWithMargin();
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.x()), drawnHalfExtents.x);
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.y()), drawnHalfExtents.y);
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.z()), drawnHalfExtents.z);
}

TEST_F(LevelBuild, LightingTakesTheEyeTheViewLooksFrom) {
  cameraRig = {level.cameraParent.get(), level.camera.get()};
  for (int frame = 0; frame < 3; ++frame) {
    stepPhysics(1.0f / 60.0f);
    level.player->step(1.0f / 60.0f);
  }
  const CameraView view = updateCamera(glm::mat4(1.0f));
  // The eye is where the view puts the origin of its frame.
  const glm::vec4 eyeInView = view.view * view.eyePosition;
  EXPECT_NEAR(glm::length(glm::vec3(eyeInView)), 0.0f, 1e-3f)
      << "eye (" << view.eyePosition.x << ", " << view.eyePosition.y << ", " << view.eyePosition.z
      << ")";
  EXPECT_EQ(view.eyePosition.w, 1.0f);
  cameraRig = {};
}
