// The level's static part on screen, through the real binary with the validation layer on:
// what the overview camera shows, wireframe drawing, and start-ups that stop on a missing or
// broken model.
#include "GameTest.h"

#include "files/Settings.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <kel.h>

#include <map>
#include <set>

namespace {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 768;

// The clear colour (0.8, 1, 1) through the sRGB swapchain.
const X11Screenshot::Pixel sky = {231, 255, 255};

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
  EXPECT_LT(skyShare(shot, windowHeight / 2, windowHeight - 60), 0.2);
  // Cel shading draws each lit surface in a few flat bands: many broad colours.
  EXPECT_GE(broadColours(shot, 0, windowHeight - 60, 200), 5);
}

TEST_F(SceneRenderTest, WireframeSettingShowsTheSkyBetweenTheTrianglesEdges) {
  const auto filled = pictureOfRunningGame(game());
  ASSERT_TRUE(filled);
  const double filledSky = skyShare(*filled, windowHeight / 2, windowHeight - 60);

  game_.reset(); // a second run of the game, with the setting on
  game_ = std::make_unique<GameSession>(*server_);
  game().writeFile("assets/settings.ini", "[camera]\nwireframe = true\n");
  const auto lines = pictureOfRunningGame(game());
  ASSERT_TRUE(lines);
  const double linesSky = skyShare(*lines, windowHeight / 2, windowHeight - 60);
  EXPECT_GT(linesSky, filledSky + 0.4) << "the faces are not filled";
  EXPECT_LT(linesSky, 0.999) << "no edges drawn";
}

// One triangle with positions only: a COLLADA file that reads fine but cannot be lit.
const char* const triangleWithoutNormals = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="triangle">
      <mesh>
        <source id="positions">
          <float_array id="positions-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
          <technique_common>
            <accessor source="#positions-array" count="3" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="vertices"><input semantic="POSITION" source="#positions"/></vertices>
        <triangles count="1"><input semantic="VERTEX" source="#vertices" offset="0"/><p>0 1 2</p></triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="bird"><instance_geometry url="#triangle"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

struct BrokenModel {
  std::string name;
  std::string file;
  std::string content; // empty: the file is removed
  std::string reason;
};

void PrintTo(const BrokenModel& model, std::ostream* out) { *out << model.name; }

class UnusableModelAtStartUp : public GameTest, public testing::WithParamInterface<BrokenModel> {};

// The error line names the file and the reason; what start-up made is released in order (the
// layer sees no leak) and the program ends with 1 instead of crashing.
TEST_P(UnusableModelAtStartUp, StopsWithTheFileAndReasonAndReleasesEverything) {
  const std::string path = "assets/models/" + GetParam().file;
  if (GetParam().content.empty()) {
    game().removeFile(path);
  } else {
    game().writeFile(path, GetParam().content);
  }
  game().start();
  const auto exitCode = game().waitForExit(120s);
  ASSERT_TRUE(exitCode) << game().log();
  EXPECT_EQ(*exitCode, 1);

  const auto error = game().waitForLine("ERROR: Could not import model '" + path + "': ", 1s);
  ASSERT_TRUE(error) << game().log();
  EXPECT_NE(error->text.find(GetParam().reason), std::string::npos) << error->text;
  EXPECT_NE(error->text.find(" (in ModelImport.cpp at line #"), std::string::npos) << error->text;
  const std::string log = game().log();
  EXPECT_EQ(log.find("FPS: "), std::string::npos);
  EXPECT_EQ(log.find("Ended Cleanly!"), std::string::npos);
  EXPECT_NE(log.find("Destroying Framework Succeeded "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Models, UnusableModelAtStartUp,
    testing::Values(BrokenModel{"MissingShip", "ship.fbx", "", "Unable to open file"},
                    BrokenModel{"PirateNotAModel", "Piratev4.fbx", "no model in here\n", ""},
                    BrokenModel{"BirdWithoutNormals", "bird_unrigged.dae", triangleWithoutNormals,
                                "has no normals"}),
    [](const auto& info) { return info.param.name; });
