// The game window, its settings and its loop, through the real binary under a private X server.
#include "GameTest.h"

using WindowTest = GameTest;

TEST_F(WindowTest, MissingSettingsFileUsesDefaultWindow) {
  game().removeFile("assets/settings.ini");
  game().start();
  const auto window = game().waitForWindow(60s);
  ASSERT_TRUE(window) << "no game window";
  EXPECT_TRUE(game().waitForLine(
      "ERROR: Failed to load 'assets/settings.ini'. Using default values instead.", 1s));
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 768);
  EXPECT_EQ(window->title, "KEL 2021");
}

TEST_F(WindowTest, SettingsFileSizesAndNamesTheWindow) {
  game().writeFile("assets/settings.ini",
                   "[window]\nwidth = 0x400\nheight = 600\ntitle = Settings under test\n"
                   "[camera]\nwireframe = Yes\n");
  game().start();
  const auto window = game().waitForWindow(60s);
  ASSERT_TRUE(window) << "no game window";
  EXPECT_EQ(window->width, 1024);
  EXPECT_EQ(window->height, 600);
  EXPECT_EQ(window->title, "Settings under test");
  EXPECT_EQ(game().log().find("Failed to load"), std::string::npos);
}

TEST_F(WindowTest, FpsLineCountsTheFramesOfEachSecondOfGameTime) {
  // Four frames to a second of game time: the first line comes as frame 5 begins, a second
  // after the first frame, and counts that one too; the next comes with frame 9. The frame
  // limit ends the run before a third.
  game().start({"--fixed-step", "0.25", "--frames", "9"});
  const auto exitCode = game().waitForExit(300s);
  ASSERT_TRUE(exitCode) << "the game did not end after its 9 frames";
  EXPECT_EQ(*exitCode, 0);
  // The sword's first throw, right before the loop, is the last line of start-up.
  const auto lastStartUpLine =
      game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 0s);
  ASSERT_TRUE(lastStartUpLine) << "start-up did not finish";
  std::vector<LogLine> fpsLines;
  for (const auto& line : game().lines()) {
    if (line.text.rfind("FPS: ", 0) == 0) fpsLines.push_back(line);
  }
  ASSERT_EQ(fpsLines.size(), 2u) << game().log();
  EXPECT_EQ(fpsLines[0].text, "FPS: 5");
  EXPECT_EQ(fpsLines[1].text, "FPS: 4");
  EXPECT_GT(fpsLines[0].index, lastStartUpLine->index);
}

TEST_F(WindowTest, WindowManagerCloseEndsTheLoopWithExitCodeZero) {
  game().start();
  ASSERT_TRUE(game().waitForWindow(60s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";
  ASSERT_TRUE(game().closeLikeWindowManager());
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode) << "the game did not end after the close request";
  EXPECT_EQ(*exitCode, 0);
}
