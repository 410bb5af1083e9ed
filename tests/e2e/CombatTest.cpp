// The sword, the combat rules and the screen overlay through the real binary, the validation
// layer on: the health bar and the glyph at the start, the sword's first throw, the bar draining
// while the pirate presses against the player, and the win picture after the pirate's death.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "ScriptedDemo.h"

#include <GLFW/glfw3.h>

using namespace scene;

class CombatTest : public GameTest {
protected:
  // The game's own picture of frame `frame`, written by a run started with it among its
  // screenshot frames.
  X11Screenshot picture(int frame) {
    auto picture = readPicture(game().picturePath(frame));
    if (!picture) {
      ADD_FAILURE() << "no picture of frame " << frame;
      return X11Screenshot{windowWidth, windowHeight,
                           std::vector<std::uint8_t>(windowWidth * windowHeight * 3)};
    }
    return *picture;
  }

  // Waits for the run to end by its frame limit or its demo, with the full shutdown.
  void expectCleanEnd() {
    const auto exitCode = game().waitForExit(600s);
    ASSERT_TRUE(exitCode) << game().log();
    EXPECT_EQ(*exitCode, 0) << game().log();
    EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no full shutdown";
  }
};

// The frames of the first second, when the sword thrown at the start is in flight beside the
// player, and one after its three-second flight, when it is back in the hand.
const std::vector<int> flightFrames = {2, 4, 6, 8, 12, 16, 20, 30, 40, 60};
constexpr int settledFrame = 240;

TEST_F(CombatTest, AtTheStartTheBarIsFullTheGlyphTopLeftAndTheSwordFlies) {
  // The pirate stays on the ship.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz) end\n");
  std::vector<int> frames = flightFrames;
  frames.push_back(settledFrame);
  game().startFixedStep(settledFrame, frames);
  ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
  EXPECT_TRUE(game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 0ms))
      << "no throw before the first frame";

  int mostSteelEarly = 0;
  for (int frame : flightFrames) mostSteelEarly = std::max(mostSteelEarly, countPixels(picture(frame), isSteel));
  const X11Screenshot settled = picture(settledFrame);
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
  // player: every frame in which it touches the player costs 5 health. On the fixed step it
  // reaches the player a little after frame 400 and drains the bar within some 35 frames.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz)\n"
                                           "  frames = (frames or 0) + 1\n"
                                           "  local r = math.sqrt(dx * dx + dz * dz)\n"
                                           "  local closing = lastR == nil or r < lastR + 0.001\n"
                                           "  lastR = r\n"
                                           "  if frames < 80 then _NextMove(e, 0, 0, 0)\n"
                                           "  elseif r > 4 then _NextMove(e, 0, 0, closing and -0.3 or 0)\n"
                                           "  else _NextMove(e, 0, 0, -0.05) end\n"
                                           "end\n");
  // Every frame over the first drain, with room on both sides: each colour shows for a few
  // frames only.
  constexpr int first = 340, last = 500;
  std::vector<int> frames;
  for (int frame = first; frame <= last; ++frame) frames.push_back(frame);
  game().startFixedStep(last, frames);
  ASSERT_NO_FATAL_FAILURE(expectCleanEnd());

  bool sawYellow = false, sawRed = false, refilledAfterRed = false;
  std::string colours;
  for (int frame = first; frame <= last && !refilledAfterRed; ++frame) {
    const BarReading bar = readBar(picture(frame));
    colours += bar.colour;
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
  game().writeFile("assets/lua/Enemy.lua", R"(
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
    if not inTheWay then print('PIRATE IN THE WAY') inTheWay = true end
  end
end
)");
  // The pirate is in the way some 500 frames in. A throw every 200 frames, the flight lasting
  // 180; each throw touches the pirate for frames on end at 1 or 2 damage a frame against 100
  // health, so a few throws do it. A picture before the first throw and after each flight, and
  // the game plays on for a while after the last.
  constexpr int firstThrow = 600, throwEvery = 200, throwsAtMost = 6, playOn = 120;
  ScriptedDemo demo;
  demo.idle(firstThrow - 1);
  std::vector<int> afterFlights;
  for (int throwNumber = 0; throwNumber < throwsAtMost; ++throwNumber) {
    demo.tap(GLFW_KEY_F);
    demo.idle(throwEvery - 2);
    afterFlights.push_back(demo.frames());
  }
  demo.idle(playOn);
  const auto path = game().root() / "throws.kdemo";
  ASSERT_NO_FATAL_FAILURE(demo.write(path));
  std::vector<int> frames = afterFlights;
  frames.insert(frames.begin(), firstThrow - 1);
  frames.push_back(demo.frames());
  game().startReplay(path, frames);
  ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
  EXPECT_TRUE(game().waitForLine("PIRATE IN THE WAY", 0s)) << "the pirate never stood in the way";
  EXPECT_TRUE(game().waitForLine("INFO: REPLAY: ", 0s)) << "the game did not play on to the end";

  EXPECT_LT(countPixels(picture(firstThrow - 1), isWinPicture), 100) << "won before a throw";
  int throws = 0;
  bool won = false;
  for (; throws < throwsAtMost && !won; ++throws) {
    won = countPixels(picture(afterFlights[throws]), isWinPicture) > 5000;
  }
  EXPECT_TRUE(won) << "no win picture after " << throws << " throws";
  // The game goes on: the frames after the win still show it.
  EXPECT_GT(countPixels(picture(demo.frames()), isWinPicture), 5000) << "the win picture went";
}
