// Playing the level through the real binary with real key presses and mouse motion, the
// validation layer on: walking, jumping, the display toggles, the camera, the scripted pirate
// and quitting. The game runs on the fixed step, and every wait counts its frames.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "ScriptedDemo.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <map>
#include <regex>

using namespace scene;

namespace {

// Pixels of the window (above the health bar) whose colour differs between two screenshots.
int changedPixels(const X11Screenshot& a, const X11Screenshot& b) {
  int changed = 0;
  for (int y = 0; y < aboveHealthBar; y += 2) {
    for (int x = 0; x < windowWidth; x += 2) changed += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
  }
  return changed;
}

// The share of the lower half of the window that shows the sky.
double lowerSkyShare(const X11Screenshot& shot) {
  int skyPixels = 0, pixels = 0;
  for (int y = windowHeight / 2; y < aboveHealthBar; y += 3) {
    for (int x = 0; x < windowWidth; x += 3) {
      ++pixels;
      skyPixels += shot.pixel(x, y) == sky ? 1 : 0;
    }
  }
  return static_cast<double>(skyPixels) / pixels;
}

// The "FPS: " lines of the log from line `from` on.
int fpsLinesSince(const GameSession& game, std::size_t from) {
  int count = 0;
  for (const auto& line : game.lines()) {
    if (line.index >= from && line.text.rfind("FPS: ", 0) == 0) ++count;
  }
  return count;
}

// Waits until the game has run at least `frames` more frames. On the fixed step an FPS line
// comes every 60 frames, and the first one after the call may come at once: one line more than
// the frames fill.
void waitFrames(GameSession& game, int frames) {
  const int lines = 1 + (frames + 59) / 60;
  std::size_t from = game.lines().size();
  for (int counted = 0; counted < lines; ++counted) {
    // A safety net only: 60 frames take seconds even on a busy machine.
    const auto line = game.waitForLine("FPS: ", 120s, from);
    if (!line) {
      ADD_FAILURE() << "no FPS line: the game stopped or hangs";
      return;
    }
    from = line->index + 1;
  }
}

// The pictures a run wrote of `frames`; a failure for each one missing.
std::map<int, X11Screenshot> picturesOf(const GameSession& game, const std::vector<int>& frames) {
  std::map<int, X11Screenshot> pictures;
  for (int frame : frames) {
    if (auto picture = readPicture(game.picturePath(frame))) {
      pictures.emplace(frame, std::move(*picture));
    } else {
      ADD_FAILURE() << "no picture of frame " << frame;
    }
  }
  return pictures;
}

// Pixels that differ between two screenshots inside the box around the player, whom the camera
// keeps at the same place in the window.
int changedAroundPlayer(const X11Screenshot& a, const X11Screenshot& b) {
  int changed = 0;
  for (int y = 560; y < 720; ++y) {
    for (int x = 560; x < 720; ++x) changed += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
  }
  return changed;
}

} // namespace

class GameplayTest : public GameTest {
protected:
  // Starts the game on the fixed step and waits until its loop runs, with key repeat off for
  // exact events.
  void startPlaying() {
    runCommand({"xset", "r", "off"}, server_->display());
    game().start({"--fixed-step", testStepSeconds});
    ASSERT_TRUE(game().waitForWindow(60s));
    ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
    waitFrames(game(), 20); // the first frames' mouse look and the sword's throw settle
  }
};

TEST_F(GameplayTest, HoldingWWalksThePlayerAndTheViewFollows) {
  startPlaying();
  const auto before = game().screenshot(game().root() / "before.png");
  game().keyDown("w");
  waitFrames(game(), 30);
  game().keyUp("w");
  waitFrames(game(), 5);
  const auto after = game().screenshot(game().root() / "after.png");
  EXPECT_GT(changedPixels(before, after), 2000);
}

TEST_F(GameplayTest, SpaceShowsTheBlueJumpParticles) {
  // A pirate that stays on the ship: its touch would respawn the player into the air, where
  // a jump does nothing.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz) end\n");
  startPlaying();
  waitFrames(game(), 180); // three seconds: the player has landed, and a jump needs the ground
  const int before = countPixels(game().screenshot(), isJumpParticle);
  // A press can meet the controller between two ground contacts; a player presses again.
  int after = 0;
  for (int press = 0; press < 4 && after <= before + 20; ++press) {
    const std::size_t pressedAt = game().lines().size();
    game().pressKey("space");
    // The particles show while the player is in the air: pictures as fast as they come, until
    // two FPS lines (60 frames at least) have passed.
    while (after <= before + 20 && fpsLinesSince(game(), pressedAt) < 2 && game().running()) {
      const auto picture = game().screenshot(game().root() / "jump.png");
      after = std::max(after, countPixels(picture, isJumpParticle));
    }
  }
  EXPECT_GT(after, before + 20);
}

TEST_F(GameplayTest, F1SwitchesToWireframeAndBack) {
  startPlaying();
  const double filled = lowerSkyShare(game().screenshot());
  game().pressKey("F1");
  waitFrames(game(), 3);
  const double lines = lowerSkyShare(game().screenshot(game().root() / "wireframe.png"));
  game().pressKey("F1");
  waitFrames(game(), 3);
  const double filledAgain = lowerSkyShare(game().screenshot());
  EXPECT_GT(lines, filled + 0.3);
  EXPECT_NEAR(filledAgain, filled, 0.05);
}

// The player's own settings bind the wireframe to K: K switches it, F1 no longer does.
TEST_F(GameplayTest, AReboundKeyDoesItsActionAndTheOldKeyNoLonger) {
  game().writePlayerSettings("[controls]\nwireframe = K\n");
  startPlaying();
  const double filled = lowerSkyShare(game().screenshot());
  game().pressKey("F1");
  waitFrames(game(), 3);
  EXPECT_NEAR(lowerSkyShare(game().screenshot(game().root() / "after-f1.png")), filled, 0.05);
  game().pressKey("k");
  waitFrames(game(), 3);
  EXPECT_GT(lowerSkyShare(game().screenshot(game().root() / "after-k.png")), filled + 0.3);
}

TEST_F(GameplayTest, MouseTurnsTheViewAndF3FreesTheCamera) {
  startPlaying();
  const auto start = game().screenshot();
  game().moveMouseBy(200, 0);
  waitFrames(game(), 5);
  const auto turned = game().screenshot(game().root() / "turned.png");
  EXPECT_GT(changedPixels(start, turned), 2000);

  game().pressKey("F3");
  waitFrames(game(), 5);
  const auto free = game().screenshot(game().root() / "free.png");
  EXPECT_GT(changedPixels(turned, free), 2000);
}

TEST_F(GameplayTest, TheShipsSmokeIsSeenWhenTheViewTurnsToTheShip) {
  startPlaying();
  // The smoke rises from the ship's far end; turn the view step by step until it is in sight.
  int mostSmoke = 0;
  for (int step = 0; step < 12 && mostSmoke <= 30; ++step) {
    game().moveMouseBy(150, 0);
    waitFrames(game(), 4);
    const auto shot = game().screenshot(game().root() / "smoke.png");
    mostSmoke = std::max(mostSmoke, countPixels(shot, isSmoke));
  }
  EXPECT_GT(mostSmoke, 30);
}

TEST_F(GameplayTest, EscapeEndsTheGameWithTheFullShutdown) {
  startPlaying();
  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);
  EXPECT_TRUE(holdsInOrder(game().lines(), shutdownOutput));
}

TEST_F(GameplayTest, PirateFollowsItsScriptAndAnEditedScriptTakesOverAtOnce) {
  // A pirate that reports how far it is from the player, and charges.
  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz)\n"
                   "  print(string.format('PIRATE %.3f', math.sqrt(dx * dx + dz * dz)))\n"
                   "  _NextMove(e, 0, 0, -1)\n"
                   "end\n");
  startPlaying();
  waitFrames(game(), 180); // three seconds for the pirate to come over
  EXPECT_TRUE(game().waitForLine("[LUA] Enemy Script loaded successfully!", 1s));
  const std::regex distance("PIRATE ([0-9.]+)");
  std::vector<double> distances;
  for (const auto& line : game().lines()) {
    std::smatch match;
    if (std::regex_match(line.text, match, distance)) distances.push_back(std::stod(match[1]));
  }
  ASSERT_GT(distances.size(), 10u);
  // It starts on the ship, 22.5 across and 45 along from the player, and comes closer.
  EXPECT_NEAR(distances.front(), std::hypot(22.5, 45.0), 3.0);
  double closest = distances.front();
  for (double d : distances) closest = std::min(closest, d);
  EXPECT_LT(closest, distances.front() - 5.0);

  const std::size_t editedAt = game().lines().size();
  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz) print('PIRATE RESTS') end\n");
  const auto rests = game().waitForLine("PIRATE RESTS", 120s, editedAt);
  ASSERT_TRUE(rests) << "the edited script never ran";
  // At once: the game reads the file before every move, so the edit shows before the second
  // FPS line after it, within 120 frames.
  EXPECT_LT(fpsLinesSince(game(), editedAt) - fpsLinesSince(game(), rests->index), 2);
}

TEST_F(GameplayTest, PlayersLimbsMoveWhileWalkingAndRestWhenStanding) {
  // A pirate that stays on the ship, so that nothing but the player moves near the player.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz) end\n");
  // Five seconds of standing, by then landed and with the sword's first flight over, then W held
  // from frame 301 on. Two standing pictures 8 frames apart, and pairs 4 frames apart while W is
  // held: the walk is posed every fourth frame, so each pair straddles a new pose.
  constexpr int wDownFrame = 301;
  const std::vector<int> standing = {wDownFrame - 9, wDownFrame - 1};
  const std::vector<std::pair<int, int>> walking = {{wDownFrame + 4, wDownFrame + 8},
                                                    {wDownFrame + 12, wDownFrame + 16},
                                                    {wDownFrame + 20, wDownFrame + 24},
                                                    {wDownFrame + 28, wDownFrame + 32}};
  ScriptedDemo demo;
  demo.idle(wDownFrame - 1);
  demo.keyDown(GLFW_KEY_W);
  demo.idle(walking.back().second - wDownFrame);
  demo.keyUp(GLFW_KEY_W);
  const auto path = game().root() / "walking.kdemo";
  ASSERT_NO_FATAL_FAILURE(demo.write(path));
  std::vector<int> frames = standing;
  for (const auto& [first, second] : walking) frames.insert(frames.end(), {first, second});
  game().startReplay(path, frames);
  const auto exitCode = game().waitForExit(600s);
  ASSERT_TRUE(exitCode) << "the replay did not end";
  EXPECT_EQ(*exitCode, 0);
  const auto pictures = picturesOf(game(), frames);
  ASSERT_EQ(pictures.size(), frames.size());

  EXPECT_LT(changedAroundPlayer(pictures.at(standing[0]), pictures.at(standing[1])), 40)
      << "the standing player moves";
  int mostChanged = 0;
  for (const auto& [first, second] : walking) {
    mostChanged =
        std::max(mostChanged, changedAroundPlayer(pictures.at(first), pictures.at(second)));
  }
  EXPECT_GT(mostChanged, 100) << "the walking player's limbs are still";
}

TEST_F(GameplayTest, ThePiratePlaysItsAnimationWhileStanding) {
  // A pirate that first stands while the game turns it to face the player (a hundredth of a
  // radian a frame), walks straight at the player until eight units away, in front of the
  // camera, stops, and then stands without turning: after the stopping move it makes no move
  // at all (the game runs the file before every decision, but globals set inside the function
  // survive that).
  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz)\n"
                   "  frames = (frames or 0) + 1\n"
                   "  if stopped then print('PIRATE STANDS')\n"
                   "  elseif frames < 80 then _NextMove(e, 0, 0, 0)\n"
                   "  elseif math.sqrt(dx * dx + dz * dz) > 8 then _NextMove(e, 0, 0, -0.3)\n"
                   "  else _NextMove(e, 0, 0, 0) stopped = true end\n"
                   "end\n");
  // On the fixed step the stopping move is frame 317 and "PIRATE STANDS" first comes in frame
  // 318. The pictures start well after that, when the sword's first flight is long over and the
  // player stands.
  constexpr int firstPicture = 400;
  // Nothing else moves in view: the standing player keeps the standing pose and the pirate
  // stays where it stopped, so changed pixels (apart from any smoke) are the pirate's limbs.
  // Its walk loops once a second (60 frames) and is posed every fourth frame: pictures 8 frames
  // apart over one loop catch the poses that differ most from the first.
  std::vector<int> frames;
  for (int shot = 0; shot <= 8; ++shot) frames.push_back(firstPicture + 8 * shot);
  game().startFixedStep(frames.back(), frames);
  const auto exitCode = game().waitForExit(600s);
  ASSERT_TRUE(exitCode) << "the run did not end";
  EXPECT_EQ(*exitCode, 0);
  const auto stands = game().waitForLine("PIRATE STANDS", 0s);
  ASSERT_TRUE(stands) << "the pirate never stopped";
  const auto firstWritten = game().waitForLine(game().picturePath(firstPicture).string(), 0s);
  ASSERT_TRUE(firstWritten);
  EXPECT_LT(stands->index, firstWritten->index) << "the pictures are not of the standing pirate";
  const auto pictures = picturesOf(game(), frames);
  ASSERT_EQ(pictures.size(), frames.size());

  const auto& first = pictures.at(firstPicture);
  int mostChanged = 0;
  for (int frame : frames) {
    if (frame == firstPicture) continue;
    const auto& later = pictures.at(frame);
    int changed = 0;
    for (int y = 0; y < aboveHealthBar; ++y) {
      for (int x = 0; x < windowWidth; ++x) {
        const auto a = first.pixel(x, y), b = later.pixel(x, y);
        changed += (a == b || isSmoke(a) || isSmoke(b)) ? 0 : 1;
      }
    }
    mostChanged = std::max(mostChanged, changed);
  }
  EXPECT_GT(mostChanged, 200) << "the standing pirate does not animate";
}
