// The game window, its settings and its loop, through the real binary under a private X server.
#include "GameTest.h"

using WindowTest = GameTest;

TEST_F(WindowTest, MissingSettingsFileUsesDefaultWindow) {
  game().removeFile("assets/settings.ini");
  game().start();
  const auto window = game().waitForWindow(30s);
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
  const auto window = game().waitForWindow(30s);
  ASSERT_TRUE(window) << "no game window";
  EXPECT_EQ(window->width, 1024);
  EXPECT_EQ(window->height, 600);
  EXPECT_EQ(window->title, "Settings under test");
  EXPECT_EQ(game().log().find("Failed to load"), std::string::npos);
}

TEST_F(WindowTest, FirstFpsLineComesAboutOneSecondAfterTheFirstFrame) {
  game().start();
  // The sword's first throw, right before the loop, is the last line of start-up.
  const auto lastStartUpLine =
      game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 120s);
  ASSERT_TRUE(lastStartUpLine) << "start-up did not finish";
  const auto firstFps = game().waitForLine("FPS: ", 10s, lastStartUpLine->index);
  ASSERT_TRUE(firstFps) << "no FPS line";
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(firstFps->arrived -
                                                                           lastStartUpLine->arrived);
  EXPECT_GT(after.count(), 900);
  EXPECT_LT(after.count(), 2500);
  EXPECT_GT(std::stoi(firstFps->text.substr(5)), 0);
  const auto secondFps = game().waitForLine("FPS: ", 5s, firstFps->index + 1);
  ASSERT_TRUE(secondFps) << "the FPS line is not repeated";
  const auto between = std::chrono::duration_cast<std::chrono::milliseconds>(secondFps->arrived -
                                                                             firstFps->arrived);
  EXPECT_GT(between.count(), 700);
}

TEST_F(WindowTest, WindowManagerCloseEndsTheLoopWithExitCodeZero) {
  game().start();
  ASSERT_TRUE(game().waitForWindow(30s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 10s)) << "the loop is not running";
  ASSERT_TRUE(game().closeLikeWindowManager());
  const auto exitCode = game().waitForExit(30s);
  ASSERT_TRUE(exitCode) << "the game did not end after the close request";
  EXPECT_EQ(*exitCode, 0);
}
