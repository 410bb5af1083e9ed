// The game's Vulkan start-up, its clear-only frames and its release of every Vulkan object,
// through the real binary with the validation layer on.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"

#include <numeric>
#include <regex>

namespace {

// The sum of the frame counts of every "FPS: " line so far.
int framesCounted(const GameSession& game) {
  int frames = 0;
  for (const auto& line : game.lines()) {
    if (line.text.rfind("FPS: ", 0) == 0) frames += std::stoi(line.text.substr(5));
  }
  return frames;
}

} // namespace

using BootstrapTest = GameTest;

TEST_F(BootstrapTest, StartUpLogListsEveryStepInOrderWithItsResult) {
  game().start();
  ASSERT_TRUE(game().waitForLine("FPS: ", 60s)) << "the loop did not start";
  EXPECT_TRUE(game().hasLibraryLoaded("libVkLayer_khronos_validation"));

  // The bootstrap's lines come first; the shader files the pipelines load between the swapchain
  // and the descriptor pool, and the scene's own lines after the pool, are not part of it.
  // The script host's self-test comes first of all, then the bootstrap.
  const auto lines = game().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, firstOutputLine);
  std::vector<std::string> startUp;
  for (const auto& line : lines) {
    if (line.text.rfind("FPS: ", 0) == 0 || startUp.size() == startUpOutput.size()) break;
    if (startUp.empty() && line.text != startUpOutput.front()) continue;
    if (line.text.rfind("INFO: Loading shader file from path[", 0) == 0) continue;
    startUp.push_back(line.text);
  }
  ASSERT_EQ(startUp.size(), startUpOutput.size()) << game().log();
  for (std::size_t i = 0; i < startUpOutput.size(); ++i) {
    EXPECT_EQ(startUp[i].rfind(startUpOutput[i], 0), 0u) << "line " << i << ": " << startUp[i];
  }
  const std::regex imageCount("Min images: 2 Swapchain images: ([0-9]+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(startUp[10], match, imageCount));
  EXPECT_GE(std::stoi(match[1]), 2);
  const std::regex location(" \\(in Bootstrap\\.cpp at line #[0-9]+\\)$");
  EXPECT_TRUE(std::regex_search(startUp[2], location)) << startUp[2];
}

TEST_F(BootstrapTest, WindowShowsTheSkyColourAboveTheScene) {
  game().start();
  ASSERT_TRUE(game().waitForWindow(60s));
  ASSERT_TRUE(game().waitForLine("FPS: ", 60s));
  const auto shot = game().screenshot(game().root() / "sky.png");
  // The sky in the window's upper part; Xvfb's screen is larger than the window at its top-left
  // corner.
  int skyPixels = 0;
  for (int y = 0; y < 256; y += 4) {
    for (int x = 0; x < scene::windowWidth; x += 4) {
      skyPixels += shot.pixel(x, y) == scene::sky ? 1 : 0;
    }
  }
  EXPECT_GT(skyPixels, 64 * 320 / 20);
}

TEST_F(BootstrapTest, ThreeHundredFramesAndTheShutdownStayClean) {
  game().startFixedStep(300);
  const auto exitCode = game().waitForExit(600s);
  ASSERT_TRUE(exitCode) << "the game did not end after its 300 frames";
  EXPECT_EQ(*exitCode, 0);
  // FPS lines as frames 61, 121, 181 and 241 begin, and none as frame 301 would: with the exit
  // code 0, the run went on to its frame limit of 300 and ended there.
  EXPECT_EQ(framesCounted(game()), 241) << game().log();

  EXPECT_TRUE(holdsInOrder(game().lines(), shutdownOutput));
  // Any object left behind would be reported by the layer at vkDestroyDevice or
  // vkDestroyInstance; the fixture fails the test on such a report.
}

TEST_F(BootstrapTest, WithoutAVulkanDriverStartUpStopsWithOneAndSaysWhy) {
  // The loader finds no driver where this points.
  game().setEnvironment("VK_DRIVER_FILES", (game().root() / "no-driver.json").string());
  game().start();
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode) << game().log();
  EXPECT_EQ(*exitCode, 1);
  EXPECT_TRUE(game().waitForLine("ERROR: Failed to create the Vulkan instance: VK_ERROR_", 0s))
      << game().log();
  EXPECT_FALSE(game().waitForLine("ERROR: GAME: ", 0s)) << "the failure was reported twice";
  EXPECT_FALSE(game().waitForLine("Dev count: ", 0s)) << "start-up went on without an instance";
  const std::string log = game().log();
  for (const char* sign : {"Assertion", "Aborted", "Segmentation fault", "terminate called"}) {
    EXPECT_EQ(log.find(sign), std::string::npos) << sign;
  }
}
