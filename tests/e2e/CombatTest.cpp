// The sword, the combat rules and the screen overlay through the real binary, the validation
// layer on: the health bar and the glyph at the start, the sword's first throw, the bar draining
// while the pirate presses against the player, and the win picture after the pirate's death.
#include "GameTest.h"

#include <set>

namespace {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 768;

// The row through the middle of the health bar's fill, and the fill's extent when full.
constexpr int barRow = 748;
constexpr int barLeft = 326;
constexpr int barRight = 953;

// The fill's colour at a pixel: 'g'reen, 'y'ellow, 'r'ed, or '-' for anything else.
char fillColourOf(const X11Screenshot::Pixel& p) {
  if (p.b > 60) return '-';
  if (p.r > 140 && p.g > 140) return 'y';
  if (p.g > 140 && p.r < 60) return 'g';
  if (p.r > 140 && p.g < 60) return 'r';
  return '-';
}

struct BarReading {
  char colour = '-'; // the colour at the fill's left end
  int width = 0;     // pixels of that colour along the bar's row
};

// Reads the health bar's fill from a screenshot.
BarReading readBar(const X11Screenshot& shot) {
  BarReading reading;
  reading.colour = fillColourOf(shot.pixel(barLeft + 4, barRow));
  for (int x = barLeft; x <= barRight; ++x) {
    reading.width += fillColourOf(shot.pixel(x, barRow)) == reading.colour ? 1 : 0;
  }
  return reading;
}

// Pixels in the glyph's near-white grey inside a box of the window; the sky is bluer.
int glyphPixels(const X11Screenshot& shot, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const auto p = shot.pixel(x, y);
      count += (p.r > 235 && std::abs(p.r - p.g) < 6 && std::abs(p.g - p.b) < 6) ? 1 : 0;
    }
  }
  return count;
}

// Pixels in the sword blade's bluish steel grey, which nothing else in the level shows.
int steelPixels(const X11Screenshot& shot) {
  int count = 0;
  for (int y = 0; y < windowHeight - 60; ++y) {
    for (int x = 0; x < windowWidth; ++x) {
      const auto p = shot.pixel(x, y);
      const int blue = p.b - p.r, green = p.g - p.r;
      count += (p.r >= 130 && p.r <= 225 && blue >= 5 && blue <= 12 && green >= 1 && green <= 4)
                   ? 1
                   : 0;
    }
  }
  return count;
}

// Pixels in the win picture's dark blue.
int winPicturePixels(const X11Screenshot& shot) {
  int count = 0;
  for (int y = 0; y < windowHeight; ++y) {
    for (int x = 0; x < windowWidth; ++x) {
      const auto p = shot.pixel(x, y);
      count += (p.r < 40 && p.g < 60 && p.b > 45 && p.b < 90) ? 1 : 0;
    }
  }
  return count;
}

} // namespace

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
    mostSteelEarly = std::max(mostSteelEarly, steelPixels(game().screenshot()));
    if (!stopAt && game().waitForLine("FPS: ", 0ms)) stopAt = std::chrono::steady_clock::now() + 1s;
  }
  ASSERT_TRUE(stopAt) << game().log();
  EXPECT_TRUE(game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 0ms))
      << "no throw before the first frame";

  std::this_thread::sleep_for(4s); // the flight is over: the sword is back in the hand, hidden
  const auto settled = game().screenshot(game().root() / "start.png");
  EXPECT_GT(mostSteelEarly, 100) << "the sword was not seen flying";
  EXPECT_LT(steelPixels(settled), 20) << "the sword is still in sight after its flight";

  const BarReading bar = readBar(settled);
  EXPECT_EQ(bar.colour, 'g');
  EXPECT_GT(bar.width, (barRight - barLeft) * 98 / 100);
  EXPECT_GT(glyphPixels(settled, 0, 0, 160, 100), 300) << "no glyph in the top-left corner";
  EXPECT_LT(glyphPixels(settled, windowWidth - 160, 0, windowWidth, 100), 10);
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
    const int full = barRight - barLeft;
    if (bar.colour == 'y') {
      sawYellow = true;
      EXPECT_LT(bar.width, full * 78 / 100) << "a yellow bar as wide as a full one";
      EXPECT_GT(bar.width, full * 22 / 100) << "a yellow bar as short as a red one";
    }
    if (bar.colour == 'r') {
      sawRed = true;
      EXPECT_LT(bar.width, full * 27 / 100) << "a red bar longer than a quarter";
    }
    if (sawYellow && sawRed && bar.colour == 'g' && bar.width > full * 98 / 100) {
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
  // Each throw touches the pirate for a few frames, 1 or 2 damage each, against 100 health.
  for (; throws < 25 && !won; ++throws) {
    const std::size_t before = game().lines().size();
    game().pressKey("f");
    ASSERT_TRUE(game().waitForLine("GameObject Sword does not have a VFX", 5s, before));
    std::this_thread::sleep_for(3200ms); // the flight lasts three seconds
    won = winPicturePixels(game().screenshot(game().root() / "win.png")) > 5000;
  }
  EXPECT_TRUE(won) << "no win picture after " << throws << " throws";

  // The game goes on: frames keep coming, and Escape still ends it cleanly.
  const std::size_t after = game().lines().size();
  EXPECT_TRUE(game().waitForLine("FPS: ", 5s, after));
  EXPECT_GT(winPicturePixels(game().screenshot()), 5000) << "the win picture went away";
  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);
}
