// The picture as the game's entry sees it.
#include "render/Renderer.h"

#include "files/Settings.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "render/FrameCapture.h"
#include "render/FrameHooks.h"
#include "render/Pipelines.h"
#include "render/Scene.h"
#include "render/Textures.h"
#include "vulkan/Bootstrap.h"
#include "vulkan/DescriptorPool.h"

#include <kel.h>

// What start-up makes, owned by the renderer until the release.
struct RendererParts {
  VulkanSetup vulkan = {};
  Scene scene = {};
  glm::mat4 projection = glm::mat4(1.0f);
  float globalBrightness = 0.5f;
};

namespace {

// The projection, computed once from the settings and the swapchain's size: vertical field of
// view in degrees, the swapchain's aspect, near and far planes.
glm::mat4 createProjection(const Settings& settings, VkExtent2D extent) {
  const auto fovRadians = static_cast<float>(settings.fov / 180.0 * 3.1415925f);
  const auto aspect = static_cast<float>(static_cast<double>(extent.width) / extent.height);
  return kelCreatePerspectiveProjectionMatrix(fovRadians, aspect, static_cast<float>(settings.near),
                                              static_cast<float>(settings.far));
}

} // namespace

Renderer::Renderer() : parts_(std::make_unique<RendererParts>()) {}
Renderer::~Renderer() = default;

void Renderer::start(GLFWwindow* window, const Settings& settings, bool readableFrames) {
  parts_->vulkan = bootstrapVulkan(window, settings, readableFrames);
  parts_->scene.context = &parts_->vulkan.context;
  createScenePipelines();
  parts_->globalBrightness = settings.globalBrightness;
  parts_->projection = createProjection(settings, parts_->vulkan.swapchainExtent);
  createDescriptorObjects(parts_->vulkan.context);
}

void Renderer::prepareScene() { ::prepareScene(parts_->scene); }
void Renderer::addOverlay() { ::addOverlay(parts_->scene); }

Scene& Renderer::scene() { return parts_->scene; }
const Scene& Renderer::scene() const { return parts_->scene; }
const glm::mat4& Renderer::projection() const { return parts_->projection; }

void Renderer::beginFrame(double elapsedSeconds, bool lightCycleOn) {
  kelWaitForNextSwapchainImage();
  animateScene(parts_->scene, elapsedSeconds, lightCycleOn);
}

void Renderer::placeObjects(const CameraView& view) {
  ::placeObjects(parts_->scene, view, parts_->globalBrightness);
}

void Renderer::draw() {
  kelStartRecordingCommands();
  if (frameHooks().recordDraws != nullptr) {
    frameHooks().recordDraws(parts_->scene);
  } else {
    drawScene(parts_->scene);
  }
  kelEndRecordingCommandsAndSubmit();
}

void Renderer::capture(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const VulkanSetup& vulkan = parts_->vulkan;
  PresentedImage presented = {};
  presented.image = vulkan.swapchainImages.at(kelGetAcquiredSwapchainImageIndex());
  presented.format = vulkan.surfaceFormat.format;
  presented.extent = vulkan.swapchainExtent;
  presented.queueFamily = vulkan.queueFamily;
  for (const std::string& path : paths) {
    std::string error;
    if (!vulkan.framesReadable) {
      error = "the swapchain's images cannot be read back on this device";
    } else if (captureToPng(vulkan.context, presented, path, error)) {
      logLine(LogLevel::info, "SCREENSHOT", "Wrote the picture of the frame to '" + path + "'");
      continue;
    }
    logLine(LogLevel::error, "SCREENSHOT", "Could not write the picture to '" + path + "': " + error);
  }
}

void Renderer::present() { kelPresentSwapchainImage(); }

void Renderer::releaseSharedObjects() {
  VulkanSetup& vulkan = parts_->vulkan;
  vkDeviceWaitIdle(vulkan.context.device);
  logSink() << "Descriptor Set Destroyed successfully\n";
  destroyTextures(vulkan.context);
  destroyDescriptorResources(vulkan.context);
  logSink() << "Descriptor Pool Destroyed successfully\n";
  kelDestroyImageAndItsBackingMemory(vulkan.depthImage);
  logSink() << "Destroyed Image\n";
}

void Renderer::release() {
  Scene& scene = parts_->scene;
  logSink() << "RenderedObjects Number: " << destroySceneObjects(scene) << std::endl;
  destroySceneLights(scene);
  logSink() << "Destroying buffer succeeded \n";
  logSink() << "Destroying Graphics Pipeline \n";
  destroyPipelines(scene.overlayPipeline, scene.particlePipeline);
  logSink() << "Destroying Graphics Pipeline Succeeded \n";
  logSink() << "Destroying Framework \n";
  kelDestroyFramework();
  logSink() << "Destroying Framework Succeeded \n";
  destroyVulkan(parts_->vulkan.context);
}

bool reportedAlready(const std::exception& failure) {
  return dynamic_cast<const KelReportedError*>(&failure) != nullptr;
}

void setWireframe(bool on) { wireframe = on; }
void toggleWireframe() { wireframe = !wireframe; }
void stepCullMode() { cullIndex = (cullIndex + 1) % cullCount; }
