// The whole level as the game builds it, on the software driver under the validation layer: its
// order, the descriptor sets it needs, where the characters start, and its release.
#include "RenderFixture.h"

#include "main/Camera.h"
#include "main/Controls.h"
#include "render/Pipelines.h"
#include "render/Scene.h"
#include "render/ScenePicture.h"
#include "render/Textures.h"
#include "vulkan/DescriptorSets.h"
#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Level.h"
#include "world/LevelFile.h"
#include "world/ParticleObject.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/ScriptHost.h"
#include "world/Weapon.h"

#include <kel.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <filesystem>

namespace {

// The level built the way start-up builds it, released the way shutdown releases it.
class LevelBuild : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    createScenePipelines();
    physics = std::make_unique<PhysicsWorld>();
    std::ostringstream text;
    text << std::ifstream("assets/levels/pirate-ship.json").rdbuf();
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(parseLevel(text.str(), level.description, error, warnings)) << error;
    testing::internal::CaptureStdout();
    scene.context = &context;
    prepareScene(scene);
    createGroundObject(picture, level);
    addSetUpShapes(scene);
    addOverlay(scene);
    buildLevel(picture, *physics, level);
    finishLevel(level, scripts);
    prepareFirstFrame(picture, level);
    log = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      testing::internal::CaptureStdout();
      destroySoundEngine(level.sound);
      destroyTextures(context);
      destroySceneParticles(scene);
      destroySceneObjects(scene);
      destroySceneLights(scene);
      destroyPipelines(scene.overlayPipeline, scene.particlePipeline);
      physics.reset();
      testing::internal::GetCapturedStdout();
    }
    player = nullptr;
    RenderTest::TearDown();
  }

  // The level from a fixed camera, as built (no step of the world), every render object drawn
  // the way the frame draws it. The particles are left out: they spawn at random.
  std::vector<std::uint32_t> fixedCameraPicture() { return fixedCameraPictureDrawing(scene.allObjects); }

  // The same, the objects drawn in the given order; each object shaded with the lights that
  // reach it, as the frame does, or with every light.
  std::vector<std::uint32_t> fixedCameraPictureDrawing(const std::vector<RenderedObject*>& order,
                                                       bool onlyReachingLights = true) {
    const glm::vec3 eye = {14.0f, 9.0f, -16.0f};
    const glm::mat4 viewProjection = viewProjectionLookingAt(eye, {-10.0f, -3.0f, 22.0f});
    markReachingLights(scene);
    for (RenderedObject* object : scene.allObjects) {
      if (!onlyReachingLights) object->reachingLights = everyLightReaches;
      updateObjectUniforms(*object, viewProjection, glm::vec4(eye, 1.0f), 0.5f);
      writeUniformBinding(context, object->descriptorSet, object->uniformBuffer, 0);
    }
    return pictureOf([&] { drawFrame(context, order, scene.overlayPipeline, VK_NULL_HANDLE, {}); });
  }

  // The fixed camera's picture with the scene pipelines made from the shader files in `folder`
  // (the other files from assets/shader); afterwards they are made from assets/shader again.
  std::vector<std::uint32_t> fixedCameraPictureWithShadersFrom(const std::filesystem::path& folder) {
    const std::filesystem::path shaders = scratchPath("assets") / "shader";
    std::filesystem::create_directories(shaders);
    for (const auto& file : std::filesystem::directory_iterator("assets/shader")) {
      std::filesystem::copy_file(file.path(), shaders / file.path().filename());
    }
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      std::filesystem::copy_file(file.path(), shaders / file.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const std::filesystem::path repository = std::filesystem::current_path();
    vkDeviceWaitIdle(device);
    destroyPipelines(VK_NULL_HANDLE, VK_NULL_HANDLE);
    std::filesystem::current_path(scratchPath(""));
    testing::internal::CaptureStdout();
    createScenePipelines();
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(repository);
    const std::vector<std::uint32_t> picture = fixedCameraPicture();
    vkDeviceWaitIdle(device);
    destroyPipelines(VK_NULL_HANDLE, VK_NULL_HANDLE);
    testing::internal::CaptureStdout();
    createScenePipelines();
    testing::internal::GetCapturedStdout();
    return picture;
  }

  ScriptHost scripts;
  Scene scene;
  ScenePicture picture{scene};
  std::unique_ptr<PhysicsWorld> physics;
  Level level;
  std::string log;
};

} // namespace

TEST_F(LevelBuild, EverySetTheLevelNeedsComesFromThePool) {
  std::uint32_t sets = 0;
  for (const RenderedObject* object : scene.allObjects) {
    EXPECT_NE(object->descriptorSet, VK_NULL_HANDLE) << object->name;
    ++sets;
  }
  ASSERT_EQ(scene.particleDraws.size(), 3u); // jump, ship smoke, hit sparks
  for (const ParticleDraw& draw : scene.particleDraws) {
    EXPECT_NE(draw.descriptorSet, VK_NULL_HANDLE);
    ++sets;
  }
  // The level takes a small part of the pool, so a model with many more meshes still fits.
  EXPECT_LT(sets, descriptorPoolSets / 10);
}

// The ground alone, as the set-up makes it first.
class GroundSetUp : public RenderTest {};

// The set-up makes the ground's box and then the cylinder, sphere and torus meshes, each with its
// upload's lines; the shapes belong to no object (no serial number, nothing drawn) and are
// released with the scene's objects: the validation layer would name any buffer left behind.
TEST_F(GroundSetUp, MakesTheGroundThenTheShapesUndrawnAndReleasesThemAll) {
  Scene scene;
  scene.context = &context;
  ScenePicture picture(scene);
  Level level;
  level.description.ground.box = glm::vec3(50.0f, 0.25f, 50.0f);
  const int firstSerial = nextRenderedObjectSerial();
  testing::internal::CaptureStdout();
  createGroundObject(picture, level);
  addSetUpShapes(scene);
  const std::string log = testing::internal::GetCapturedStdout();

  const std::string upload =
      "VK Buffer create Info made\nVK Buffer created\nvkBindBufferMemory Verts\n";
  EXPECT_EQ(log, upload + upload + upload + upload);
  ASSERT_EQ(scene.allObjects.size(), 1u);
  ASSERT_EQ(level.groundObjects.size(), 1u);
  EXPECT_EQ(scene.allObjects[0], level.groundObjects.front());
  EXPECT_EQ(nextRenderedObjectSerial(), firstSerial + 1);
  const struct {
    const char* shape;
    std::size_t vertices;
    std::uint32_t indices;
  } shapes[] = {{"cylinder (16, 2.0, 0.6)", 4 * 16 + 2, 12 * 16},
                {"sphere (16, 8, 0.6)", 7 * 16 + 2, 48 + 6 * 16 * 6 + 48},
                {"torus (4.5, 0.5, 32, 8)", 32 * 8, 32 * 8 * 6}};
  ASSERT_EQ(scene.shapeMeshes.size(), std::size(shapes));
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    SCOPED_TRACE(shapes[i].shape);
    const Mesh& mesh = scene.shapeMeshes[i];
    EXPECT_EQ(mesh.vertices.size(), shapes[i].vertices);
    EXPECT_EQ(mesh.indexCount, shapes[i].indices);
    EXPECT_NE(mesh.vertexBuffer, VK_NULL_HANDLE);
    EXPECT_NE(mesh.vertexBuffer, scene.renderObjects.front().mesh.vertexBuffer);
  }

  testing::internal::CaptureStdout();
  destroySceneObjects(scene);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(scene.shapeMeshes.empty());
}

TEST_F(LevelBuild, ObjectsComeInTheLevelsOrder) {
  ASSERT_GE(scene.allObjects.size(), 5u);
  EXPECT_EQ(scene.allObjects[0], level.ground->renderObjects.front()); // the ground first
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_TRUE(scene.allObjects[i]->isOverlay) << i;
  EXPECT_FALSE(scene.overlay.winPicture->visible);
  EXPECT_NE(log.find("All Rendered Objects count: 16\nPlayer RO count: 6\n"), std::string::npos);
  EXPECT_LT(log.find("Player RO count"), log.find("[LUA] Enemy Script loaded successfully!"));
  EXPECT_EQ(level.player->vfx.front(), level.jumpParticles.get());
  EXPECT_EQ(player, level.player.get());
  EXPECT_EQ(level.player->weapon, level.bigSword.get());
  EXPECT_TRUE(level.bigSword->flying); // the first throw, before the first frame
  ASSERT_EQ(level.enemies.size(), 1u);
  EXPECT_EQ(level.enemies.front()->target, level.player.get());
  EXPECT_EQ(level.sword->type, ObjectType::Weapon);
}

TEST_F(LevelBuild, ThePirateStartsOnTheShipAndThePlayerAtTheOrigin) {
  EXPECT_EQ(level.enemies.front()->ghost->getWorldTransform().getOrigin(), btVector3(-22.5, 1, 45));
  EXPECT_EQ(level.player->ghost->getWorldTransform().getOrigin(), btVector3(0, 0, 0));
  EXPECT_EQ(level.cameraParent->position, glm::vec3(0, -4, 0));
  EXPECT_EQ(level.camera->position, glm::vec3(0, -4, 15));
  EXPECT_EQ(level.cameraParent->parent, level.player.get());
}

TEST_F(LevelBuild, TheCrateCollidesAsTheBoxItIsDrawnAs) {
  ASSERT_EQ(level.movingProps.size(), 1u);
  const PhysicsObject* crate = level.movingProps.front();
  const auto* box = static_cast<const RenderedObject*>(crate->renderObjects.front());
  glm::vec3 drawnHalfExtents(0.0f);
  for (const Vertex& vertex : box->mesh.vertices) {
    drawnHalfExtents = glm::max(drawnHalfExtents, glm::abs(vertex.position) * crate->scale);
  }
  const auto* shape = dynamic_cast<const btBoxShape*>(crate->body->getCollisionShape());
  ASSERT_NE(shape, nullptr);
  const btVector3 halfExtents = shape->getHalfExtentsWithMargin();
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.x()), drawnHalfExtents.x);
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.y()), drawnHalfExtents.y);
  EXPECT_FLOAT_EQ(static_cast<float>(halfExtents.z()), drawnHalfExtents.z);
}

// The frame draws the overlay first and the ground last: every draw tests and writes depth, so
// the picture is the list order's (only pixels where two surfaces lie at the same depth may go
// to the other one).
TEST_F(LevelBuild, TheDrawingOrderGivesThePictureOfTheListOrder) {
  const std::vector<RenderedObject*> order = drawingOrder(scene.allObjects);
  ASSERT_EQ(order.size(), scene.allObjects.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(order[i]->isOverlay) << i;
  EXPECT_EQ(order.back(), scene.allObjects.front()); // the ground
  EXPECT_EQ(order[4], scene.allObjects[5]);          // then the others in list order

  const std::vector<std::uint32_t> listed = fixedCameraPicture();
  const std::vector<std::uint32_t> ordered = fixedCameraPictureDrawing(order);
  ASSERT_EQ(listed.size(), ordered.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) differing += listed[i] != ordered[i] ? 1 : 0;
  EXPECT_LE(differing, listed.size() / 1000) << differing << " pixels differ";
}

// The ship lies behind the spot light and far from the point lights: its draws leave out what
// cannot reach them, the ground (under every light) keeps them all, and the picture stays that
// of every light on every draw.
TEST_F(LevelBuild, DrawsLeaveOutOnlyTheLightsThatCannotReachThem) {
  const std::vector<std::uint32_t> reaching = fixedCameraPicture();
  EXPECT_EQ(scene.allObjects.front()->reachingLights, everyLightReaches); // the ground
  std::size_t withoutLights = 0;
  for (const RenderedObject* object : scene.allObjects) {
    if (object->reachingLights != everyLightReaches) ++withoutLights;
  }
  EXPECT_GE(withoutLights, 5u) << "the ship's five meshes at least";

  const std::vector<std::uint32_t> every = fixedCameraPictureDrawing(scene.allObjects, false);
  ASSERT_EQ(reaching.size(), every.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < reaching.size(); ++i) differing += reaching[i] != every[i] ? 1 : 0;
  std::printf("%zu of %zu pixels differ\n", differing, reaching.size());
  EXPECT_LE(differing, reaching.size() / 1000);
}

TEST_F(LevelBuild, LightingTakesTheEyeTheViewLooksFrom) {
  cameraRig = {level.cameraParent.get(), level.camera.get()};
  for (int frame = 0; frame < 3; ++frame) {
    physics->step(1.0f / 60.0f);
    level.player->step(1.0f / 60.0f);
  }
  ControlState controls;
  const CameraView view = updateCamera(controls, glm::mat4(1.0f));
  // The eye is where the view puts the origin of its frame.
  const glm::vec4 eyeInView = view.view * view.eyePosition;
  EXPECT_NEAR(glm::length(glm::vec3(eyeInView)), 0.0f, 1e-3f)
      << "eye (" << view.eyePosition.x << ", " << view.eyePosition.y << ", " << view.eyePosition.z
      << ")";
  EXPECT_EQ(view.eyePosition.w, 1.0f);
  cameraRig = {};
}

namespace {

// A picture as 0xRRGGBB pixels read from a PNG file; empty when the file cannot be read.
std::vector<std::uint32_t> readPicture(const std::string& path, int& width, int& height) {
  int channels = 0;
  unsigned char* bytes = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (bytes == nullptr) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = (std::uint32_t{bytes[3 * i]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  }
  stbi_image_free(bytes);
  return pixels;
}

// Writes 0xRRGGBB pixels as a PNG file.
void writePicture(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height) {
  std::vector<unsigned char> bytes;
  for (std::uint32_t pixel : pixels) {
    bytes.push_back(static_cast<unsigned char>(pixel >> 16));
    bytes.push_back(static_cast<unsigned char>(pixel >> 8));
    bytes.push_back(static_cast<unsigned char>(pixel));
  }
  stbi_write_png(path.c_str(), width, height, 3, bytes.data(), width * 3);
}

// The share of pixels of two same-sized pictures that differ by more than `tolerance` on a channel.
double shareDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int tolerance) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Rgb x = unpackRgb(a[i]);
    const Rgb y = unpackRgb(b[i]);
    if (std::abs(x.r - y.r) > tolerance || std::abs(x.g - y.g) > tolerance ||
        std::abs(x.b - y.b) > tolerance) {
      ++differing;
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.size());
}

// Where the picture of the level before the scene shaders were made cheaper is kept, and the
// shader files of that time.
const std::string pictureBefore = std::string(KEL_SOURCE_DIR) + "/tests/render/fixtures/level-before.png";
const std::string shadersBefore = std::string(KEL_SOURCE_DIR) + "/tests/render/fixtures/shaders-before";

} // namespace

// The scene shaders were rewritten for speed (the material and lights reach the fragment stage
// from the vertex stage); the picture must stay: at most 1 % of the pixels may differ by more
// than 8 of 255 on a channel, against the earlier shader files and against the picture they made.
// KEL_WRITE_LEVEL_PICTURE=<file.png> writes the picture of the earlier shader files there.
TEST_F(LevelBuild, FixedCameraPictureMatchesTheEarlierShaders) {
  const std::vector<std::uint32_t> now = fixedCameraPicture();
  const std::vector<std::uint32_t> before = fixedCameraPictureWithShadersFrom(shadersBefore);
  const auto width = static_cast<int>(windowWidth), height = static_cast<int>(windowHeight);
  if (const char* path = std::getenv("KEL_WRITE_LEVEL_PICTURE")) writePicture(path, before, width, height);
  int storedWidth = 0, storedHeight = 0;
  const std::vector<std::uint32_t> stored = readPicture(pictureBefore, storedWidth, storedHeight);
  ASSERT_EQ(storedWidth, width);
  ASSERT_EQ(storedHeight, height);
  ASSERT_EQ(now.size(), stored.size());
  ASSERT_EQ(before.size(), stored.size());

  // The scene fills most of the window: a picture of sky alone would match nothing.
  const auto skyPixels = static_cast<std::size_t>(std::count(now.begin(), now.end(), sky));
  EXPECT_LT(skyPixels, now.size() / 2);
  const struct {
    const char* pair;
    const std::vector<std::uint32_t>& a;
    const std::vector<std::uint32_t>& b;
  } pairs[] = {{"now / earlier shaders", now, before},
               {"now / stored picture", now, stored},
               {"earlier shaders / stored picture", before, stored}};
  for (const auto& [pair, a, b] : pairs) {
    const double share = shareDiffering(a, b, 8);
    EXPECT_LE(share, 0.01) << pair;
    std::printf("%s: %.4f %% of the pixels differ by more than 8\n", pair, 100.0 * share);
  }
}
