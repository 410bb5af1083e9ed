// The picture as the game's entry sees it.
#include "render/Renderer.h"

#include "render/ScenePicture.h"

#include <exception>

#include "files/Settings.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "render/FrameCapture.h"
#include "render/FrameHooks.h"
#include "render/PipelineCachePath.h"
#include "render/Pipelines.h"
#include "render/Scene.h"
#include "render/Textures.h"
#include "vulkan/Bootstrap.h"
#include "vulkan/DescriptorPool.h"
#include "vulkan/SwapchainSetup.h"

#include <GLFW/glfw3.h>
#include <kel.h>

#include <algorithm>

// What start-up makes, owned by the renderer until the release.
struct RendererParts {
  VulkanSetup vulkan = {};
  Scene scene = {};
  ScenePicture picture{scene}; // the world's requests, answered by the scene
  Settings settings = {}; // the projection's field of view and planes, the brightness
  glm::mat4 projection = glm::mat4(1.0f);
  // The window's size when the swapchain was last made for it. The swapchain itself may be
  // smaller (held within the surface's bounds), so it is this size a change is measured from.
  VkExtent2D fittedWindowSize = {};
  VkExtent2D windowSize = {}; // read once a frame, by canDraw
  // The scene pipelines the driver is making while the level loads, until the first frame.
  KelPipelineBatchHandle scenePipelines;
};

namespace {

// The projection from the settings and the swapchain's size, at start-up and after every new
// swapchain: vertical field of view in degrees, the swapchain's aspect, near and far planes.
glm::mat4 createProjection(const Settings& settings, VkExtent2D extent) {
  const auto fovRadians = static_cast<float>(settings.fov / 180.0 * 3.1415925f);
  const auto aspect = static_cast<float>(static_cast<double>(extent.width) / extent.height);
  return kelCreatePerspectiveProjectionMatrix(fovRadians, aspect, static_cast<float>(settings.near),
                                              static_cast<float>(settings.far));
}

// The window's framebuffer size now, in pixels.
VkExtent2D framebufferSize(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)),
          static_cast<std::uint32_t>(std::max(height, 0))};
}

// A new swapchain at the window's size, and the projection's aspect with it.
void fitSwapchainToWindow(RendererParts& parts) {
  const VkExtent2D size = framebufferSize(parts.vulkan.context.window);
  const VkExtent2D extent = recreateSwapchain(parts.vulkan, static_cast<int>(size.width),
                                              static_cast<int>(size.height));
  parts.fittedWindowSize = size;
  parts.projection = createProjection(parts.settings, extent);
}

// The framework's call when it finds the swapchain out of date.
void fitSwapchainToWindowFor(void* parts) {
  fitSwapchainToWindow(*static_cast<RendererParts*>(parts));
}

} // namespace

Renderer::Renderer() : parts_(std::make_unique<RendererParts>()) {}
Renderer::~Renderer() {
  // A fatal report is on its way out of the game: it ends the process without the ordered
  // release, as it always has. A renderer that never started has nothing to release.
  if (std::uncaught_exceptions() > 0 || parts_->vulkan.context.device == VK_NULL_HANDLE) return;
  releaseSharedObjects();
  release();
}

void Renderer::start(GLFWwindow* window, const Settings& settings, bool readableFrames) {
  // A window that starts fullscreen is already the monitor's size.
  Settings sized = settings;
  if (settings.fullscreen) {
    const VkExtent2D size = framebufferSize(window);
    sized.width = static_cast<int>(size.width);
    sized.height = static_cast<int>(size.height);
  }
  // The pipelines and compiled shaders of the last run are read with the framework's start and
  // kept at its end.
  kelSetPipelineCacheFile(userPipelineCachePath());
  kelSetShaderCacheFile(userShaderCachePath());
  parts_->vulkan = bootstrapVulkan(window, sized, readableFrames);
  parts_->scene.context = &parts_->vulkan.context;
  kelSetSwapchainRecreation(fitSwapchainToWindowFor, parts_.get());
  parts_->scenePipelines = startScenePipelines();
  parts_->settings = settings;
  parts_->projection = createProjection(settings, parts_->vulkan.swapchainExtent);
  parts_->fittedWindowSize = framebufferSize(window);
  createDescriptorObjects(parts_->vulkan.context);
}

void Renderer::prepareScene() { ::prepareScene(parts_->scene); }
void Renderer::addOverlay() {
  addSetUpShapes(parts_->scene);
  ::addOverlay(parts_->scene);
}

Picture& Renderer::picture() { return parts_->picture; }
const glm::mat4& Renderer::projection() const { return parts_->projection; }

bool Renderer::canDraw() {
  GLFWwindow* window = parts_->vulkan.context.window;
  // On X11 an iconified window keeps its size: only the window state tells it is not shown.
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) return false;
  parts_->windowSize = framebufferSize(window);
  const VkExtent2D size = parts_->windowSize;
  return size.width >= kelSmallestImageExtent && size.height >= kelSmallestImageExtent;
}

void Renderer::beginFrame(double elapsedSeconds, bool lightCycleOn) {
  if (parts_->scenePipelines) finishScenePipelines(std::move(parts_->scenePipelines));
  // A window made larger or smaller (fullscreen, maximised, tiled) gets a swapchain of its size,
  // not a corner of the old one.
  const VkExtent2D size = parts_->windowSize;
  const VkExtent2D fitted = parts_->fittedWindowSize;
  if (size.width != fitted.width || size.height != fitted.height) fitSwapchainToWindow(*parts_);
  kelWaitForNextSwapchainImage();
  animateScene(parts_->scene, elapsedSeconds, lightCycleOn);
}

void Renderer::placeObjects(const CameraView& view) {
  ::placeObjects(parts_->scene, view, parts_->settings.globalBrightness);
}

void Renderer::draw() {
  // The particle sets' bindings are rewritten by the upload: before the recording binds them.
  uploadParticles(parts_->scene);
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

void Renderer::present() {
  const auto presenting = frameHooks().presenting;
  if (presenting != nullptr) presenting(true);
  kelPresentSwapchainImage();
  if (presenting != nullptr) presenting(false);
}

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
  destroySceneParticles(scene);
  logSink() << "RenderedObjects Number: " << destroySceneObjects(scene) << std::endl;
  destroySceneLights(scene);
  logSink() << "Destroying buffer succeeded \n";
  logSink() << "Destroying Graphics Pipeline \n";
  // A start-up that stopped before the first frame: the batch destroys what it made.
  parts_->scenePipelines.reset();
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
