// The game's entry: start-up, the frame loop and the shutdown.
#include "files/DataFile.h"
#include "files/Settings.h"
#include "isolation/ContentDigest.h"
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
#include "main/DemoFile.h"
#include "render/Renderer.h"
#include "world/World.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

// The window the game plays in, closed when it goes: after everything else of the game.
struct GameWindow {
  GameWindow() = default;
  ~GameWindow() { closeGameWindow(handle); }
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;
  GLFWwindow* handle = nullptr;
};

// Start-up: the world, the settings, the window and the renderer, then the scene in the order
// the level's log and its all-objects list follow: textures and pipelines, the ground, the
// overlay, the level, the input handlers, the rest of the level, the first frame's particles.
// False when a broken asset stopped it (it was reported where it was read).
bool startUp(GameWindow& window, Renderer& renderer, World& world, FrameDriver& driver,
             ControlState& controls) {
  world.start();
  const Settings settings = readGameSettings();
  setWireframe(settings.wireframe);
  controls.invertVert = settings.invertVert;
  controls.invertHor = settings.invertHor;
  driver.useBindings(readBindings(settings.controls, settings.path));
  window.handle = openGameWindow(settings);
  loadPadMappings(userPadMappingsPath());
  renderer.start(window.handle, settings, driver.readsFrames());
  Picture& picture = renderer.picture();
  try {
    renderer.prepareScene();
    world.addGround(picture);
    renderer.addOverlay();
    world.build(picture);
    driver.installInputHandlers(window.handle);
    world.finish();
  } catch (const AssetLoadError&) {
    return false;
  }
  cameraRig = {world.cameraParent(), world.camera()};
  world.prepareFirstFrame(picture);
  return true;
}

// Start-up, the frame loop and the end of play; the exit code. The rest of the shutdown comes
// from the members going, last made first: the renderer (the GPU's objects, the framework and the
// Vulkan objects), the world (its objects, then the physics world), then the window. After a
// start-up that stopped on a broken asset the same release runs without claiming a clean end.
int playGame(FrameDriver& driver, LevelDescription level) {
  GameWindow window;
  World world(std::move(level));
  Renderer renderer;
  ControlState controls;
  const PlayerSide playerSide = {
      [&](const ActionEvent& event) { world.act(event); },
      [&](float radians) { world.turnPlayer(radians); },
      [&](glm::vec2 stick, bool drives) { world.walkWithStick(stick, drives); }};
  if (!startUp(window, renderer, world, driver, controls)) {
    world.stopSound();
    return 1;
  }
  frameTiming.accumulatedSeconds = 0.0;

  while (windowIsOpen(window.handle)) {
    // An iconified window shows nothing: no frame, no step, until an event changes that.
    if (!renderer.canDraw()) {
      waitForWindowEvents();
      continue;
    }
    driver.advanceTime(window.handle);
    writeFpsLineWhenDue();
    pollWindowEvents();
    applyIntent(driver.takeIntent(window.handle), window.handle, controls, playerSide);
    followWindowManager(window.handle);
    renderer.beginFrame(frameTiming.accumulatedSeconds, controls.lightCycle);
    const CameraView view = updateCamera(controls, renderer.projection());
    world.showPlayer(renderer.picture());
    renderer.placeObjects(view);
    world.step(view, frameTiming.deltaSeconds);
    renderer.draw();
    renderer.capture(driver.screenshotsDue());
    renderer.present();
    world.applyContacts(renderer.picture(), frameTiming.deltaSeconds);
    driver.endFrame(window.handle, [&] { return world.digest(); });
  }

  const int exitCode = driver.finish();
  world.stopSound();
  logSink() << "Ended Cleanly!";
  return exitCode;
}

// The level file the game plays, read once: the bytes it hashes are the bytes it parses.
struct LevelFile {
  std::string name;  // as the game names it: relative to the data folder when inside it
  std::string bytes;
};

// Reads the level --level names (a path of the command line, from the working directory) or,
// without it, the shipped level of the data folder `assetRoot`. False, with the reason, when it
// cannot be read.
bool readLevelFile(const std::string& levelOption, const std::filesystem::path& assetRoot,
                   LevelFile& level, std::string& error) {
  std::filesystem::path path = assetRoot / demoShippedLevel;
  level.name = demoShippedLevel;
  if (!levelOption.empty()) {
    path = std::filesystem::absolute(levelOption).lexically_normal();
    const std::filesystem::path inside = path.lexically_relative(assetRoot);
    const bool underRoot = !assetRoot.empty() && !inside.empty() && *inside.begin() != "..";
    level.name = underRoot ? inside.string() : path.string();
  }
  DataFile file = readDataFile(path.string());
  if (file.missing) {
    error = "there is no level file '" + path.string() + "'";
  } else if (!file.problem.empty()) {
    error = "the level file '" + path.string() + "' cannot be read: " + file.problem;
  }
  level.bytes = std::move(file.bytes);
  return error.empty();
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
    // A working directory deleted since the shell entered it has no path, and no assets/ either.
    std::error_code noWorkingDirectory;
    const std::filesystem::path workingDirectory = std::filesystem::current_path(noWorkingDirectory);
    const std::filesystem::path assetRoot = findAssetRoot(workingDirectory, runningExecutable());
    // Without a data folder there is nothing to play: this says where it looked.
    if (assetRoot.empty()) enterAssetRoot(workingDirectory, runningExecutable());
    // The level first: a demo names the level it was recorded on.
    LevelFile levelFile = {};
    std::string error;
    if (!readLevelFile(commandLine.options.levelPath, assetRoot, levelFile, error)) {
      if (!commandLine.options.levelPath.empty()) {
        usageSink() << "kel_game: --level: " << error << " (see --help)" << std::endl;
        return exitBadDemo;
      }
      logLine(LogLevel::error, "LEVEL", "Could not play the level: " + error);
      return 1;
    }
    const LevelDescription level = readLevel(levelFile.name, levelFile.bytes, assetRoot / "assets");
    // Demos are opened, and the random sources seeded, before anything else is made.
    FrameDriver driver(std::move(commandLine.options));
    driver.playsLevel(levelFile.name, sha256(levelFile.bytes));
    if (!driver.prepare()) return exitBadDemo;
    // Before anything else is read: every asset path below is relative to the folder holding
    // assets/.
    enterAssetRoot(workingDirectory, runningExecutable());
    return playGame(driver, level);
  } catch (const AssetLoadError&) {
    // A broken level: its ERROR line is written, and nothing was made yet.
    return 1;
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
