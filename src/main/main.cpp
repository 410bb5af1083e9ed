// The game's entry: start-up, the frame loop and the shutdown.
#include "log/Log.h"
#include "log/LogSink.h"
#include "main/AssetRoot.h"
#include "main/Bootstrap.h"
#include "main/Camera.h"
#include "main/Controls.h"
#include "main/DescriptorPool.h"
#include "main/FrameDriver.h"
#include "main/FrameHooks.h"
#include "main/FrameTiming.h"
#include "main/Settings.h"
#include "main/Window.h"
#include "render/Animation.h"
#include "render/AssetFailure.h"
#include "render/Draw.h"
#include "render/FrameCapture.h"
#include "render/Lights.h"
#include "render/Overlay.h"
#include "render/Pipelines.h"
#include "render/Textures.h"
#include "vulkan/DescriptorSets.h"
#include "world/Combat.h"
#include "world/Level.h"
#include "world/Physics.h"
#include "world/Player.h"
#include "world/ScriptHost.h"
#include "world/StateDigest.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <kel.h>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

// The count in the shutdown log's "RenderedObjects Number" line: the render objects released.
int renderedObjectsReleased = 0;

// What start-up makes besides the Vulkan objects, owned by the entry function until exit.
struct Game {
  Level level = {};     // owns the level's render objects and game objects
  Overlay overlay = {}; // owns the four overlay objects the level's all-objects list shows
  VkPipeline overlayPipeline = VK_NULL_HANDLE;
  VkPipeline particlePipeline = VK_NULL_HANDLE;
  glm::mat4 projection = glm::mat4(1.0f);
  // The frame's camera. Until the first frame computes it, the eye stands 6 units back from
  // the origin.
  CameraView view = {};
  LightCycle lightCycle = {};
  int frameCounter = 0;
  float globalBrightness = 0.5f;
};

// The projection, computed once from the settings and the swapchain's size: vertical field of
// view in degrees, the swapchain's aspect, near and far planes.
glm::mat4 createProjection(const Settings& settings, VkExtent2D extent) {
  const auto fovRadians = static_cast<float>(settings.fov / 180.0 * 3.1415925f);
  const auto aspect = static_cast<float>(static_cast<double>(extent.width) / extent.height);
  return kelCreatePerspectiveProjectionMatrix(fovRadians, aspect, static_cast<float>(settings.near),
                                              static_cast<float>(settings.far));
}

// Textures, the overlay and particle pipelines, the ground, the overlay, the level with the input
// handlers installed once its player and lights exist; the order the level's log and its
// all-objects list follow.
void buildScene(const RenderContext& context, GLFWwindow* window, Game& game, ScriptHost& scripts,
                FrameDriver& driver) {
  initTextures(context);
  game.overlayPipeline = createOverlayPipeline();
  game.particlePipeline = createParticlePipeline();
  createGroundObject(context, game.level);
  game.overlay = createOverlay(context);
  for (RenderedObject* object : overlayObjectsInListOrder(game.overlay)) {
    game.level.allObjects.push_back(object);
  }
  buildLevel(context, game.level);
  driver.installInputHandlers(window);
  finishLevel(context, game.level, scripts);
  cameraRig = {game.level.cameraParent.get(), game.level.camera.get()};
}

// Per-object uniforms: every object of the list, overlay and hidden ones too, then its set.
void updateAllObjectUniforms(const RenderContext& context, const Level& level,
                             const CameraView& view, float brightness) {
  for (RenderedObject* object : level.allObjects) {
    updateObjectUniforms(*object, view.viewProjection, view.eyePosition, brightness);
    writeUniformBinding(context, object->descriptorSet, object->uniformBuffer, 0);
  }
}

// The frame's draws between the framework's start of recording and its submit.
void recordFrame(const RenderContext& context, const Game& game) {
  kelStartRecordingCommands();
  if (frameHooks().recordDraws != nullptr) {
    frameHooks().recordDraws(context, game.level, game.overlayPipeline, game.particlePipeline);
  } else {
    drawFrame(context, game.level.allObjects, game.overlayPipeline, game.particlePipeline,
              particleDraws(game.level));
  }
  kelEndRecordingCommandsAndSubmit();
}

// Writes the pictures of this frame that the command line asked for, after its draws were
// submitted and before it is presented.
void captureFrame(const VulkanSetup& vulkan, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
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

// Releases everything start-up made, in order, with the shutdown's log lines. After a start-up
// that stopped on a broken asset it releases what exists without claiming a clean end.
void shutDown(VulkanSetup& vulkan, Game& game, bool endedCleanly) {
  destroySoundEngine(game.level.sound);
  if (endedCleanly) logSink() << "Ended Cleanly!";
  vkDeviceWaitIdle(vulkan.context.device);
  logSink() << "Descriptor Set Destroyed successfully\n";
  destroyTextures(vulkan.context);
  destroyDescriptorResources(vulkan.context);
  logSink() << "Descriptor Pool Destroyed successfully\n";
  kelDestroyImageAndItsBackingMemory(vulkan.depthImage);
  logSink() << "Destroyed Image\n";
  destroyParticleBuffers(game.level);
  renderedObjectsReleased = destroyRenderObjects(vulkan.context.device, game.level) +
                            destroyOverlay(vulkan.context.device, game.overlay);
  logSink() << "RenderedObjects Number: " << renderedObjectsReleased << std::endl;
  destroyDirLights(game.level.lights.directional);
  destroyPointLights(game.level.lights.point);
  destroySpotLights(game.level.lights.spot);
  logSink() << "Destroying buffer succeeded \n";
  logSink() << "Destroying Graphics Pipeline \n";
  destroyPipelines(game.overlayPipeline, game.particlePipeline);
  logSink() << "Destroying Graphics Pipeline Succeeded \n";
  logSink() << "Destroying Framework \n";
  kelDestroyFramework();
  logSink() << "Destroying Framework Succeeded \n";
  destroyVulkan(vulkan.context);
  destroyPhysicsWorld();
}

// Start-up, the frame loop and the shutdown; the exit code.
int playGame(FrameDriver& driver) {
  createPhysicsWorld();
  ScriptHost scripts;
  scripts.selfTest();
  const Settings settings = readSettings();
  wireframe = settings.wireframe;
  controls.invertVert = settings.invertVert;
  controls.invertHor = settings.invertHor;
  // Installed first, so that errors of initialisation are reported too.
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  GLFWwindow* window = createGameWindow(settings.width, settings.height, settings.title);
  VulkanSetup vulkan = bootstrapVulkan(window, settings, driver.readsFrames());
  const RenderContext& context = vulkan.context;
  createScenePipelines();
  Game game = {};
  game.globalBrightness = settings.globalBrightness;
  game.projection = createProjection(settings, vulkan.swapchainExtent);
  game.view.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 6.0f));
  game.view.viewProjection = game.projection * game.view.view;
  createDescriptorObjects(vulkan.context);
  try {
    buildScene(context, window, game, scripts, driver);
  } catch (const AssetLoadError&) {
    // Reported where the asset was read; what start-up made so far is released in order.
    shutDown(vulkan, game, false);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 1;
  }
  prepareFirstFrame(context, game.level);
  frameTiming.accumulatedSeconds = 0.0;

  while (!glfwWindowShouldClose(window)) {
    if (frameHooks().frameStarted != nullptr) frameHooks().frameStarted(window);
    driver.advanceTime();
    writeFpsLineWhenDue();
    glfwPollEvents();
    driver.deliverReplayedInput(window);
    updateMouseLook(driver.cursorPosition(window));
    kelWaitForNextSwapchainImage();
    // Posing uploads bone matrices, which the previous frame reads until the wait above ends.
    animateFrame(game.level.allObjects, game.frameCounter, frameTiming.accumulatedSeconds, context);
    ++game.frameCounter;
    uploadUniformArray(context, game.level.lights.spot);
    game.lightCycle.on = controls.lightCycle;
    lightCycleStep(context, game.lightCycle, game.level.lights, game.level.allObjects);
    game.view = updateCamera(game.projection);
    applyPlayerHealthRule();
    updateHealthBar(*game.overlay.healthFill, playerAttributes.health, playerAttributes.maxHealth);
    selectWalkAnimation(game.level.playerObjects, controls.forwardAxis);
    updateAllObjectUniforms(context, game.level, game.view, game.globalBrightness);
    stepPhysics(frameTiming.deltaSeconds);
    updateLevel(game.level, game.view.eyePosition, game.view.viewProjection, frameTiming.deltaSeconds);
    recordFrame(context, game);
    captureFrame(vulkan, driver.screenshotsDue());
    kelPresentSwapchainImage();
    scanContacts(game.level.hitSparks.get(), frameTiming.deltaSeconds,
                 {game.level.enemy.get(), game.overlay.winPicture.get()});
    driver.endFrame(window, [&game] { return takeStateDigest(game.level, *game.overlay.winPicture); });
  }

  const int exitCode = driver.finish();
  shutDown(vulkan, game, true);
  glfwDestroyWindow(window);
  glfwTerminate();
  return exitCode;
}

} // namespace

int main(int argc, char** argv) {
  // The log is read as it happens, also when standard output is a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ParsedCommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!commandLine.error.empty()) {
    usageSink() << "kel_game: " << commandLine.error << " (see --help)" << std::endl;
    return exitBadDemo;
  }
  if (commandLine.options.help) {
    logSink() << commandLineHelp();
    return 0;
  }
  try {
    // Pictures are written where the command line meant, whichever folder the data is read from.
    for (ScreenshotRequest& request : commandLine.options.screenshots) {
      request.path = std::filesystem::absolute(request.path).string();
    }
    // Demos are opened, and the random sources seeded, before anything else is made.
    FrameDriver driver(std::move(commandLine.options));
    if (!driver.prepare()) return exitBadDemo;
    // Before anything is read: every asset path below is relative to the folder holding assets/.
    // A working directory deleted since the shell entered it has no path, and no assets/ either.
    std::error_code noWorkingDirectory;
    enterAssetRoot(std::filesystem::current_path(noWorkingDirectory), runningExecutable());
    return playGame(driver);
  } catch (const KelReportedError&) {
    // A fatal report (missing shader, no window, ...) has written its ERROR line and shut GLFW
    // down already. Ending with 1 instead of aborting makes the stop an orderly one.
    return 1;
  } catch (const std::exception& failure) {
    // Vulkan-Hpp's own exceptions and a missing data folder have said nothing yet.
    logLine(LogLevel::error, "GAME", std::string("The game stopped: ") + failure.what());
    return 1;
  }
}
