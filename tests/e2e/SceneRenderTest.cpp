// The level's static part on screen, through the real binary with the validation layer on:
// what the overview camera shows, and wireframe drawing. Start-ups that stop on a missing or
// broken model are in BadInputTest.
#include "GameTest.h"
#include "SceneColours.h"

#include <map>
#include <tuple>

using namespace scene;

namespace {

// The share of a window region's pixels that show the sky.
double skyShare(const X11Screenshot& shot, int top, int bottom) {
  int skyPixels = 0, pixels = 0;
  for (int y = top; y < bottom; y += 3) {
    for (int x = 0; x < windowWidth; x += 3) {
      ++pixels;
      if (shot.pixel(x, y) == sky) ++skyPixels;
    }
  }
  return static_cast<double>(skyPixels) / pixels;
}

// Colours that cover at least `minimum` of the sampled pixels of a region: bands of shading,
// not the odd edge pixel.
int broadColours(const X11Screenshot& shot, int top, int bottom, int minimum) {
  std::map<std::tuple<int, int, int>, int> colours;
  for (int y = top; y < bottom; y += 2) {
    for (int x = 0; x < windowWidth; x += 2) {
      const auto p = shot.pixel(x, y);
      ++colours[{p.r, p.g, p.b}];
    }
  }
  int count = 0;
  for (const auto& [colour, pixels] : colours) {
    if (pixels >= minimum && colour != std::make_tuple(sky.r, sky.g, sky.b)) ++count;
  }
  return count;
}

// The frame whose picture the tests read: a second and a half of game time in, when the first
// frames' mouse look has settled and the scene stands about as it did at the first FPS line of
// a run on the clock.
constexpr int pictureFrame = 90;

// Runs the game on the fixed step to frame `pictureFrame` and returns the game's own picture of
// that frame; nothing (and a failure) when the run or the picture went wrong.
std::optional<X11Screenshot> pictureOfRunningGame(GameSession& game) {
  game.startFixedStep(pictureFrame, {pictureFrame});
  const auto exitCode = game.waitForExit(600s);
  EXPECT_TRUE(exitCode) << "the game did not end after its frames";
  EXPECT_EQ(exitCode.value_or(-1), 0) << game.log();
  auto picture = readPicture(game.picturePath(pictureFrame));
  EXPECT_TRUE(picture) << "no picture of frame " << pictureFrame;
  return picture;
}

} // namespace

using SceneRenderTest = GameTest;

TEST_F(SceneRenderTest, LevelShowsSkyAboveAndLitGroundAndModelsInBands) {
  const auto picture = pictureOfRunningGame(game());
  ASSERT_TRUE(picture);
  const X11Screenshot& shot = *picture;
  ASSERT_GE(shot.width, windowWidth);
  // The window above the health bar: some sky, a scene mostly below it.
  EXPECT_GT(skyShare(shot, 0, windowHeight / 3), 0.05);
  EXPECT_LT(skyShare(shot, windowHeight / 2, aboveHealthBar), 0.2);
  // Cel shading draws each lit surface in a few flat bands: many broad colours.
  EXPECT_GE(broadColours(shot, 0, aboveHealthBar, 200), 5);
}

TEST_F(SceneRenderTest, WireframeSettingShowsTheSkyBetweenTheTrianglesEdges) {
  const auto filled = pictureOfRunningGame(game());
  ASSERT_TRUE(filled);
  const double filledSky = skyShare(*filled, windowHeight / 2, aboveHealthBar);

  game_.reset(); // a second run of the game, with the setting on
  game_ = std::make_unique<GameSession>(*server_);
  game().writeFile("assets/settings.ini", "[camera]\nwireframe = true\n");
  const auto lines = pictureOfRunningGame(game());
  ASSERT_TRUE(lines);
  const double linesSky = skyShare(*lines, windowHeight / 2, aboveHealthBar);
  EXPECT_GT(linesSky, filledSky + 0.4) << "the faces are not filled";
  EXPECT_LT(linesSky, 0.999) << "no edges drawn";
}
