// Playing the level through the real binary with real key presses and mouse motion, the
// validation layer on: walking, jumping, the display toggles, the camera, the scripted pirate
// and quitting.
#include "GameTest.h"
#include "SceneColours.h"

#include <cmath>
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

// Waits until the game has run `frames` more frames, by its FPS lines.
void waitFrames(GameSession& game, int frames) {
  int counted = 0;
  std::size_t from = game.lines().size();
  while (counted < frames) {
    const auto line = game.waitForLine("FPS: ", 10s, from);
    if (!line) return;
    counted += std::stoi(line->text.substr(5));
    from = line->index + 1;
  }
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
  // Starts the game and waits until its loop runs, with key repeat off for exact events.
  void startPlaying() {
    runCommand({"xset", "r", "off"}, server_->display());
    game().start();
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
  std::this_thread::sleep_for(3s); // the player has landed: a jump needs the ground
  const int before = countPixels(game().screenshot(), isJumpParticle);
  // A press can meet the controller between two ground contacts; a player presses again.
  int after = 0;
  for (int press = 0; press < 4 && after <= before + 20; ++press) {
    game().pressKey("space");
    for (int shot = 0; shot < 4 && after <= before + 20; ++shot) {
      waitFrames(game(), 2);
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
  EXPECT_TRUE(game().waitForLine("Ended Cleanly!Descriptor Set Destroyed successfully", 1s));
  EXPECT_TRUE(game().waitForLine("Bullet Cleanup Succeeded ", 1s));
}

TEST_F(GameplayTest, PirateFollowsItsScriptAndAnEditedScriptTakesOverAtOnce) {
  // A pirate that reports how far it is from the player, and charges.
  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz)\n"
                   "  print(string.format('PIRATE %.3f', math.sqrt(dx * dx + dz * dz)))\n"
                   "  _NextMove(e, 0, 0, -1)\n"
                   "end\n");
  startPlaying();
  std::this_thread::sleep_for(3s); // time for the pirate to come over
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

  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz) print('PIRATE RESTS') end\n");
  EXPECT_TRUE(game().waitForLine("PIRATE RESTS", 10s));
}

TEST_F(GameplayTest, PlayersLimbsMoveWhileWalkingAndRestWhenStanding) {
  // A pirate that stays on the ship, so that nothing but the player moves near the player.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz) end\n");
  startPlaying();
  std::this_thread::sleep_for(4s); // landed, and the sword's first flight is over
  const auto standing1 = game().screenshot();
  waitFrames(game(), 8);
  const auto standing2 = game().screenshot(game().root() / "standing.png");
  EXPECT_LT(changedAroundPlayer(standing1, standing2), 40) << "the standing player moves";

  game().keyDown("w");
  int mostChanged = 0;
  for (int pair = 0; pair < 4 && mostChanged <= 100; ++pair) {
    waitFrames(game(), 4);
    const auto walking1 = game().screenshot();
    waitFrames(game(), 4);
    const auto walking2 = game().screenshot(game().root() / "walking.png");
    mostChanged = std::max(mostChanged, changedAroundPlayer(walking1, walking2));
  }
  game().keyUp("w");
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
  startPlaying();
  ASSERT_TRUE(game().waitForLine("PIRATE STANDS", 60s));
  std::this_thread::sleep_for(4s); // the sword's first flight is over; the player stands
  // Nothing else moves in view: the standing player keeps the standing pose and the pirate
  // stays where it stopped, so changed pixels (apart from any smoke) are the pirate's limbs.
  // Its walk loops once a second and is posed every fourth frame: pictures a little apart over
  // one loop catch the poses that differ most from the first.
  const auto first = game().screenshot();
  int mostChanged = 0;
  for (int shot = 0; shot < 8; ++shot) {
    std::this_thread::sleep_for(130ms);
    const auto later = game().screenshot(game().root() / "pirate.png");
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
