// The renderer tests' fixture.
#include "RenderFixture.h"

#include "render/Draw.h"
#include "render/Overlay.h"
#include "render/Pipelines.h"
#include "vulkan/DescriptorSets.h"

#include <glm/gtc/matrix_transform.hpp>
#include <kel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

// Each early return is needed because a fatal assertion only leaves the function it is in: without
// the check, this code would go on after the framework's own set-up had failed.
void RenderTest::SetUp() {
  KelVulkanTest::SetUp();
  if (HasFatalFailure()) return;
  initFramework();
  if (HasFatalFailure()) return;

  // Saved before anything below can fail, so that TearDown can go back even when creating the pool
  // fails.
  previousDirectory = std::filesystem::current_path();
  std::filesystem::current_path(KEL_SOURCE_DIR);

  // With setsPerKind at 64 this is room for 192 sets: 5 * 3 * 64 = 960 uniform buffers, five for
  // each set, but only 64 image samplers, enough for one in a third of the sets.
  const std::vector<VkDescriptorPoolSize> sizes = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5 * 3 * setsPerKind},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, setsPerKind}};
  VkDescriptorPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Vulkan requires this flag on a pool whose sets use a layout made for update after bind.
  poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
  poolInfo.maxSets = 3 * setsPerKind;
  poolInfo.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  poolInfo.pPoolSizes = sizes.data();
  ASSERT_EQ(vkCreateDescriptorPool(device, &poolInfo, nullptr, &context.descriptorPool), VK_SUCCESS);

  context.device = device;
  context.physicalDevice = physicalDevice;
  context.surface = surface;
  context.instance = instance;
  context.queue = queue;
  context.swapchain = swapchain;
  // The layouts come last because createSetLayout is handed the context, which must hold the
  // device by then.
  context.objectSetLayouts = {createSetLayout(context, objectSetBindings())};
  context.skinnedSetLayouts = {createSetLayout(context, skinnedSetBindings())};
  context.overlaySetLayouts = {createSetLayout(context, overlaySetBindings())};
}

// GoogleTest also runs this after a failed SetUp, hence the checks for a missing device and an
// unsaved directory. The pool may still be null, which Vulkan's destroy call accepts. All this has
// to go before the base fixture's teardown, while the device still exists.
void RenderTest::TearDown() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    vkDestroyDescriptorPool(device, context.descriptorPool, nullptr);
    for (auto* layouts :
         {&context.objectSetLayouts, &context.skinnedSetLayouts, &context.overlaySetLayouts}) {
      for (VkDescriptorSetLayout layout : *layouts) vkDestroyDescriptorSetLayout(device, layout, nullptr);
    }
  }
  if (!previousDirectory.empty()) std::filesystem::current_path(previousDirectory);
  KelVulkanTest::TearDown();
}

void RenderTest::renderFrame(const std::function<void()>& draw) {
  kelWaitForNextSwapchainImage();
  kelStartRecordingCommands();
  draw();
  kelEndRecordingCommandsAndSubmit();
  kelPresentSwapchainImage();
}

// Two frames without draws clear the window first. If the sky never shows, the test is marked as
// failed but the picture is still taken.
std::vector<std::uint32_t> RenderTest::pictureOf(const std::function<void()>& draw) {
  for (int frame = 0; frame < 2; ++frame) renderFrame([] {});
  vkDeviceWaitIdle(device);
  EXPECT_TRUE(settlesOn([](const std::vector<std::uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == sky; });
  }));
  for (int frame = 0; frame < 3; ++frame) renderFrame(draw);
  vkDeviceWaitIdle(device);
  std::vector<std::uint32_t> last;
  // `last` starts empty, so the first read cannot match and at least two reads, 30 ms apart, are
  // compared. On a timeout the latest read is returned without a failure.
  settlesOn([&](const std::vector<std::uint32_t>& pixels) {
    const bool same = pixels == last;
    last = pixels;
    return same;
  });
  return last;
}

// The pixels are tested before the clock, so `done` runs at least once, and exactly once per read,
// which lets it keep state between calls. False means that a read after the five seconds was still
// refused.
bool RenderTest::settlesOn(const std::function<bool(const std::vector<std::uint32_t>&)>& done) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done(windowPixels())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return true;
}

glm::mat4 RenderTest::viewProjectionLookingAt(glm::vec3 eye, glm::vec3 target) const {
  // The angle is 60 degrees in radians; the cast comes before the division so that the aspect
  // ratio keeps its fraction.
  const glm::mat4 projection = kelCreatePerspectiveProjectionMatrix(
      1.0471975f, static_cast<float>(windowWidth) / windowHeight, 0.1f, 100.0f);
  // The view applies first, then the projection. `eye` must not lie straight above or below
  // `target`, where the up vector gives lookAt no sideways direction.
  return projection * glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
}

// Channels are compared separately and the limit is inclusive: with 0x804020 wanted and a
// tolerance of 2, 0x82401E is accepted. After a timeout the mismatching pixel is returned, so the
// caller has to check the result.
std::uint32_t RenderTest::waitForPixelNear(int x, int y, std::uint32_t wanted, int tolerance) const {
  const Rgb target = unpackRgb(wanted);
  const auto near = [&](std::uint32_t pixel) {
    const Rgb seen = unpackRgb(pixel);
    return std::abs(seen.r - target.r) <= tolerance && std::abs(seen.g - target.g) <= tolerance &&
           std::abs(seen.b - target.b) <= tolerance;
  };
  // Presentation reaches the X server asynchronously.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint32_t seen = windowPixel(x, y);
  while (!near(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = windowPixel(x, y);
  }
  return seen;
}

std::filesystem::path RenderTest::scratchPath(const std::string& name) const {
  return scratch / name;
}

void PictureRenderTest::SetUp() {
  RenderTest::SetUp();
  if (HasFatalFailure()) return;
  initTextures(context);
}

// The pictures go first, once the GPU is idle, because the base teardown ends the device they
// belong to.
void PictureRenderTest::TearDown() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    destroyTextures(context);
  }
  RenderTest::TearDown();
}

// The pipeline, mesh and object live only for this call, while the texture stays the caller's. The
// view-projection is the identity, so `placement` alone decides where the quad lands.
void PictureRenderTest::drawPicture(const Texture& texture, const std::vector<Vertex>& quad,
                                    const glm::mat4& placement) {
  const VkPipeline overlay = createOverlayPipeline();
  const Mesh mesh = createMesh(context, quad, overlayQuadIndices);
  RenderedObject object =
      createOverlayObject(mesh, placement, {0, 0, 0, 0}, {1, 1, 1, 1}, context, &texture);
  // The object's set must point at the picture before the first frame that draws with it is
  // recorded.
  writeTextureBinding(device, object.descriptorSet, texture.imageInfo);
  updateObjectUniforms(object, glm::mat4(1.0f), {0, 0, 0, 1}, 0.5f);
  for (int frame = 0; frame < 3; ++frame) {
    renderFrame([&] { drawFrame(context, {&object}, overlay, VK_NULL_HANDLE, {}); });
  }
  // The submitted frames may still use the object's buffers and the pipeline, so both are
  // destroyed only after this wait.
  vkDeviceWaitIdle(device);
  destroyRenderedObject(device, object);
  kelDestroyGraphicsPipeline(overlay);
}

// GoogleTest allows one stdout capture at a time, so a caller must not have its own capture open
// here.
std::string releaseLights(SceneLights& lights) {
  testing::internal::CaptureStdout();
  destroyDirLights(lights.directional);
  destroyPointLights(lights.point);
  destroySpotLights(lights.spot);
  return testing::internal::GetCapturedStdout();
}

// 0xFF8000 gives 255, 128 and 0; bits above the lowest 24 are ignored. The channels are signed, so
// callers can subtract them without wrapping around.
Rgb unpackRgb(std::uint32_t pixel) {
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}
