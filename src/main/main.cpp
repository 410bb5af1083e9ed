// The game's entry: start-up, the frame loop and the shutdown.
#include "files/Settings.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "input/Bindings.h"
#include "input/PadMappings.h"
#include "main/AssetRoot.h"
#include "main/Camera.h"
#include "main/Controls.h"
#include "main/FrameDriver.h"
#include "main/FrameTiming.h"
#include "main/Window.h"
#include "render/Renderer.h"
#include "world/World.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

// Start-up: the world, the settings, the window and the renderer, then the scene in the order
// the level's log and its all-objects list follow: textures and pipelines, the ground, the
// overlay, the level, the input handlers, the rest of the level, the first frame's particles.
// False when a broken asset stopped it (it was reported where it was read).
bool startUp(GLFWwindow*& window, Renderer& renderer, World& world, FrameDriver& driver,
             ControlState& controls) {
  world.start();
  const Settings settings = readGameSettings();
  setWireframe(settings.wireframe);
  controls.invertVert = settings.invertVert;
  controls.invertHor = settings.invertHor;
  driver.useBindings(readBindings(settings.controls, settings.path));
  window = openGameWindow(settings);
  loadPadMappings(userPadMappingsPath());
  renderer.start(window, settings, driver.readsFrames());
  Scene& scene = renderer.scene();
  try {
    renderer.prepareScene();
    world.addGround(scene);
    renderer.addOverlay();
    world.build(scene);
    driver.installInputHandlers(window);
    world.finish(scene);
  } catch (const AssetLoadError&) {
    return false;
  }
  cameraRig = {world.cameraParent(), world.camera()};
  world.prepareFirstFrame(scene);
  return true;
}

// Releases everything start-up made, in order, with the shutdown's log lines. After a start-up
// that stopped on a broken asset it releases what exists without claiming a clean end.
void shutDown(GLFWwindow* window, Renderer& renderer, World& world, bool endedCleanly) {
  world.stopSound();
  if (endedCleanly) logSink() << "Ended Cleanly!";
  renderer.releaseSharedObjects();
  world.releaseParticleBuffers();
  renderer.release();
  world.stop();
  closeGameWindow(window);
}

// Start-up, the frame loop and the shutdown; the exit code.
int playGame(FrameDriver& driver) {
  World world;
  Renderer renderer;
  ControlState controls;
  const PlayerSide playerSide = {
      [&](const ActionEvent& event) { world.act(event); },
      [&](float radians) { world.turnPlayer(radians); },
      [&](glm::vec2 stick, bool drives) { world.walkWithStick(stick, drives); }};
  GLFWwindow* window = nullptr;
  if (!startUp(window, renderer, world, driver, controls)) {
    shutDown(window, renderer, world, false);
    return 1;
  }
  frameTiming.accumulatedSeconds = 0.0;

  while (windowIsOpen(window)) {
    // An iconified window shows nothing: no frame, no step, until an event changes that.
    if (!renderer.canDraw()) {
      waitForWindowEvents();
      continue;
    }
    driver.advanceTime(window);
    writeFpsLineWhenDue();
    pollWindowEvents();
    applyIntent(driver.takeIntent(window), window, controls, playerSide);
    followWindowManager(window);
    renderer.beginFrame(frameTiming.accumulatedSeconds, controls.lightCycle);
    const CameraView view = updateCamera(controls, renderer.projection());
    world.showPlayer(renderer.scene());
    renderer.placeObjects(view);
    world.step(view, frameTiming.deltaSeconds);
    renderer.draw();
    renderer.capture(driver.screenshotsDue());
    renderer.present();
    world.applyContacts(renderer.scene(), frameTiming.deltaSeconds);
    driver.endFrame(window, [&] { return world.digest(renderer.scene()); });
  }

  const int exitCode = driver.finish();
  shutDown(window, renderer, world, true);
  return exitCode;
}

} // namespace

int main(int argc, char** argv) {
  // A pipe whose reader went away (a demo recorded into one) fails the write with EPIPE, which
  // the writer reports like any failed write, instead of ending the game without a word.
  std::signal(SIGPIPE, SIG_IGN);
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
  } catch (const std::exception& failure) {
    // A fatal report (missing shader, no window, ...) has written its ERROR line and shut GLFW
    // down already: ending with 1 instead of aborting makes the stop an orderly one. Vulkan-Hpp's
    // own exceptions and a missing data folder have said nothing yet.
    if (!reportedAlready(failure)) {
      logLine(LogLevel::error, "GAME", std::string("The game stopped: ") + failure.what());
    }
    return 1;
  }
}
