// The sword, the combat rules and the screen overlay through the real binary, the validation
// layer on: the health bar and the glyph at the start, the sword's first throw, the bar draining
// while the pirate presses against the player, and the win picture after the pirate's death.
#include "GameTest.h"
#include "SceneColours.h"

using namespace scene;

class CombatTest : public GameTest {
protected:
  // Starts the game with the given enemy script and key repeat off, and waits for the window.
  void startWith(const std::string& enemyScript) {
    game().writeFile("assets/lua/Enemy.lua", enemyScript);
    runCommand({"xset", "r", "off"}, server_->display());
    game().start();
    ASSERT_TRUE(game().waitForWindow(60s));
  }
};

TEST_F(CombatTest, AtTheStartTheBarIsFullTheGlyphTopLeftAndTheSwordFlies) {
  // The pirate stays on the ship.
  ASSERT_NO_FATAL_FAILURE(startWith("function NextMove(e, dx, dy, dz) end\n"));
  // The sword is thrown just before the first frame and is in sight beside the player only in
  // the first frames: look at every picture until a second after the first frame rate line.
  int mostSteelEarly = 0;
  const auto lookUntil = std::chrono::steady_clock::now() + 60s;
  std::optional<std::chrono::steady_clock::time_point> stopAt;
  while (std::chrono::steady_clock::now() < (stopAt ? *stopAt : lookUntil)) {
    mostSteelEarly = std::max(mostSteelEarly, countPixels(game().screenshot(), isSteel));
    if (!stopAt && game().waitForLine("FPS: ", 0ms)) stopAt = std::chrono::steady_clock::now() + 1s;
  }
  ASSERT_TRUE(stopAt) << game().log();
  EXPECT_TRUE(game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 0ms))
      << "no throw before the first frame";

  std::this_thread::sleep_for(4s); // the flight is over: the sword is back in the hand, hidden
  const auto settled = game().screenshot(game().root() / "start.png");
  EXPECT_GT(mostSteelEarly, 100) << "the sword was not seen flying";
  EXPECT_LT(countPixels(settled, isSteel), 20) << "the sword is still in sight after its flight";

  const BarReading bar = readBar(settled);
  EXPECT_EQ(bar.colour, 'g');
  EXPECT_GT(bar.width, fullBar * 98 / 100);
  EXPECT_GT(countPixels(settled, isGlyph, 0, 0, 160, 100), 300) << "no glyph top left";
  EXPECT_LT(countPixels(settled, isGlyph, windowWidth - 160, 0, windowWidth, 100), 10);
}

TEST_F(CombatTest, ThePiratePressingThePlayerDrainsTheBarThroughYellowToRedAndRespawnRefillsIt) {
  // A pirate that first stands while the game turns it to face the player (a hundredth of a
  // radian a frame), comes closer while that brings it closer, and walks slowly into the
  // player: every frame in which it touches the player costs 5 health.
  ASSERT_NO_FATAL_FAILURE(startWith("function NextMove(e, dx, dy, dz)\n"
                                    "  frames = (frames or 0) + 1\n"
                                    "  local r = math.sqrt(dx * dx + dz * dz)\n"
                                    "  local closing = lastR == nil or r < lastR + 0.001\n"
                                    "  lastR = r\n"
                                    "  if frames < 80 then _NextMove(e, 0, 0, 0)\n"
                                    "  elseif r > 4 then _NextMove(e, 0, 0, closing and -0.3 or 0)\n"
                                    "  else _NextMove(e, 0, 0, -0.05) end\n"
                                    "end\n"));
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  // The bar goes down 5 a frame, so each colour shows for a few frames only: read it as often
  // as pictures can be taken, over as many of the player's lives as it takes.
  std::vector<BarReading> readings;
  bool sawYellow = false, sawRed = false, refilledAfterRed = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && !refilledAfterRed) {
    const BarReading bar = readBar(game().screenshot());
    readings.push_back(bar);
    if (bar.colour == 'y') {
      sawYellow = true;
      EXPECT_LT(bar.width, fullBar * 78 / 100) << "a yellow bar as wide as a full one";
      EXPECT_GT(bar.width, fullBar * 22 / 100) << "a yellow bar as short as a red one";
    }
    if (bar.colour == 'r') {
      sawRed = true;
      EXPECT_LT(bar.width, fullBar * 27 / 100) << "a red bar longer than a quarter";
    }
    if (sawYellow && sawRed && bar.colour == 'g' && bar.width > fullBar * 98 / 100) {
      refilledAfterRed = true;
    }
  }
  std::string colours;
  for (const auto& reading : readings) colours += reading.colour;
  EXPECT_TRUE(sawYellow) << colours;
  EXPECT_TRUE(sawRed) << colours;
  EXPECT_TRUE(refilledAfterRed) << colours;
}

TEST_F(CombatTest, RepeatedThrowsIntoThePirateShowTheWinPictureAndTheGameGoesOn) {
  // The first mouse look turns the player to face (0.866, 0, -0.5), and a throw flies the other
  // way: along (-0.866, 0, 0.5), landing about 14 units out and sliding on. This pirate walks to
  // 20 units out on that line and stands in the sliding sword's way: it closes in or backs
  // off along its facing, which the game keeps turned to the player, and sidesteps round the
  // player (facing away from the player, a sidestep to the right lowers the angle).
  ASSERT_NO_FATAL_FAILURE(startWith(R"(
function NextMove(e, dx, dy, dz)
  local targetRadius, targetAngle = 20.0, math.atan(0.5, -0.866)
  local r, a = math.sqrt(dx * dx + dz * dz), math.atan(dz, dx)
  local off = (a - targetAngle + math.pi) % (2 * math.pi) - math.pi
  if r > targetRadius + 0.5 then
    _NextMove(e, 0, 0, r > targetRadius + 5 and -0.5 or -0.05)
  elseif r < targetRadius - 0.5 then
    _NextMove(e, 0, 0, 0.05)
  elseif math.abs(off) > 0.04 then
    _NextMove(e, off > 0 and 0.05 or -0.05, 0, 0)
  else
    _NextMove(e, 0, 0, 0)
    print('PIRATE IN THE WAY')
  end
end
)"));
  ASSERT_TRUE(game().waitForLine("PIRATE IN THE WAY", 60s)) << game().log();
  std::this_thread::sleep_for(3s); // the first throw is over
  int throws = 0;
  bool won = false;
  // Each throw touches the pirate for a few frames, 1 or 2 damage each, against 100 health. The
  // contact scan runs once a frame, so the slower the frames, the fewer hits a throw makes: at
  // 10 frames a second it takes 15 to 25 throws.
  for (; throws < 60 && !won; ++throws) {
    const std::size_t before = game().lines().size();
    game().pressKey("f");
    ASSERT_TRUE(game().waitForLine("GameObject Sword does not have a VFX", 5s, before));
    std::this_thread::sleep_for(3200ms); // the flight lasts three seconds
    won = countPixels(game().screenshot(game().root() / "win.png"), isWinPicture) > 5000;
  }
  EXPECT_TRUE(won) << "no win picture after " << throws << " throws";

  // The game goes on: frames keep coming, and Escape still ends it cleanly.
  const std::size_t after = game().lines().size();
  EXPECT_TRUE(game().waitForLine("FPS: ", 5s, after));
  EXPECT_GT(countPixels(game().screenshot(), isWinPicture), 5000) << "the win picture went";
  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);
}
