// The level's static part on screen, through the real binary with the validation layer on:
// what the overview camera shows, wireframe drawing, the shutdown of everything the scene
// made, and start-ups that stop on a missing or broken model.
#include "GameTest.h"

#include "Main/Scene.h"
#include "Main/Settings.h"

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

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Where a world point lands in the window, seen by the overview camera with the default
// settings' projection, as the game computes them.
ScreenPoint project(glm::vec3 world) {
  const Settings defaults = {};
  const glm::mat4 projection = kelCreatePerspectiveProjectionMatrix(
      static_cast<float>(defaults.fov / 180.0 * 3.1415925f),
      static_cast<float>(static_cast<double>(defaults.width) / defaults.height),
      static_cast<float>(defaults.near), static_cast<float>(defaults.far));
  const glm::vec4 clip = projection * overviewCamera().view * glm::vec4(world, 1.0f);
  return {static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * windowWidth),
          static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * windowHeight)};
}

// Colours found in a square around a point, with how many pixels show each.
std::map<std::tuple<int, int, int>, int> coloursAround(const X11Screenshot& shot, ScreenPoint centre,
                                                      int halfSize) {
  std::map<std::tuple<int, int, int>, int> colours;
  for (int y = centre.y - halfSize; y <= centre.y + halfSize; ++y) {
    for (int x = centre.x - halfSize; x <= centre.x + halfSize; ++x) {
      const auto p = shot.pixel(x, y);
      ++colours[{p.r, p.g, p.b}];
    }
  }
  return colours;
}

// Colours that cover at least `minimum` pixels: bands, not the odd edge pixel.
int broadColours(const std::map<std::tuple<int, int, int>, int>& colours, int minimum) {
  int count = 0;
  for (const auto& [colour, pixels] : colours) {
    if (pixels >= minimum && colour != std::make_tuple(sky.r, sky.g, sky.b)) ++count;
  }
  return count;
}

// Starts the game and returns a screenshot once frames are being presented.
X11Screenshot screenshotOfRunningGame(GameSession& game, const std::string& name) {
  game.start();
  EXPECT_TRUE(game.waitForWindow(60s));
  EXPECT_TRUE(game.waitForLine("FPS: ", 120s)) << game.log();
  return game.screenshot(game.root() / name);
}

// The world points the checks look at.
const glm::vec3 crateCentre = {3.0f, 0.0f, 1.5f};
const glm::vec3 groundNearCorner = {-14.0f, -4.875f, -14.0f};
const glm::vec3 shipHullSide = {8.0f, -3.0f, 31.0f};

} // namespace

using SceneRenderTest = GameTest;

TEST_F(SceneRenderTest, OverviewShowsGroundBelowSkyAndLitCrateAndShipInBands) {
  const X11Screenshot shot = screenshotOfRunningGame(game(), "overview.png");
  ASSERT_GE(shot.width, windowWidth);

  // Sky along the top corners; the ground fills the bottom of the window below it.
  EXPECT_EQ(shot.pixel(10, 10), sky);
  EXPECT_EQ(shot.pixel(windowWidth - 10, 10), sky);
  const ScreenPoint groundPoint = project(groundNearCorner);
  ASSERT_GT(groundPoint.y, windowHeight / 2);
  const auto ground = shot.pixel(groundPoint.x, groundPoint.y);
  EXPECT_NE(ground, sky);
  EXPECT_GT(ground.g, ground.r + 80) << "the ground's green-blue";

  // The crate: not sky, not ground, with at least two lit faces of different shade.
  const ScreenPoint crate = project(crateCentre);
  const auto crateColour = shot.pixel(crate.x, crate.y);
  EXPECT_NE(crateColour, sky);
  EXPECT_NE(crateColour, ground);
  EXPECT_GE(broadColours(coloursAround(shot, crate, 12), 20), 2);

  // The ship: brown wood, above the ground's far edge, in several bands.
  const ScreenPoint hull = project(shipHullSide);
  ASSERT_LT(hull.y, groundPoint.y);
  const auto hullColour = shot.pixel(hull.x, hull.y);
  EXPECT_NE(hullColour, sky);
  EXPECT_GT(hullColour.r, hullColour.b + 20) << "brown wood";
  EXPECT_GE(broadColours(coloursAround(shot, hull, 60), 40), 3);
}

TEST_F(SceneRenderTest, WireframeSettingShowsTheSkyBetweenTheTrianglesEdges) {
  const ScreenPoint groundPoint = project(groundNearCorner);

  const X11Screenshot filled = screenshotOfRunningGame(game(), "filled.png");
  const auto filledColours = coloursAround(filled, groundPoint, 40);
  const auto skyPixels = [&](const auto& colours) {
    const auto found = colours.find({sky.r, sky.g, sky.b});
    return found == colours.end() ? 0 : found->second;
  };
  EXPECT_EQ(skyPixels(filledColours), 0);

  game_.reset(); // a second run of the game, with the setting on
  game_ = std::make_unique<GameSession>(*server_);
  game().writeFile("assets/settings.ini", "[camera]\nwireframe = true\n");
  const X11Screenshot lines = screenshotOfRunningGame(game(), "wireframe.png");
  const auto lineColours = coloursAround(lines, groundPoint, 40);
  const int area = 81 * 81;
  EXPECT_GT(skyPixels(lineColours), area * 9 / 10) << "the ground's face is not filled";
  // Along the row through the ground's near corner, edges of the ground and crate show up.
  int edgePixels = 0;
  for (int x = 0; x < windowWidth; ++x) {
    if (lines.pixel(x, groundPoint.y) != sky) ++edgePixels;
  }
  EXPECT_GT(edgePixels, 0);
  EXPECT_LT(edgePixels, windowWidth / 4);
}

TEST_F(SceneRenderTest, ShutdownReleasesLightsPipelinesAndFrameworkInOrder) {
  game().start();
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  EXPECT_TRUE(game().waitForLine("All Rendered Objects count: 12", 1s));
  EXPECT_TRUE(game().waitForLine("Player RO count: 6", 1s));
  ASSERT_TRUE(game().closeLikeWindowManager());
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);

  const std::vector<std::string> shutdown = {
      "Ended Cleanly!Descriptor Set Destroyed successfully", "Destroying Descriptor Pool",
      "Descriptor Pool Destroyed successfully", "Destroyed Image", "RenderedObjects Number: 0",
      "Destroying Dirlight", "Destroyed Dirlight", "Destroying PointLight", "Destroying Spotlight",
      "Destroying buffer succeeded ", "Destroying Graphics Pipeline ",
      "Destroying Graphics Pipeline Succeeded ", "Destroying Framework ",
      "Destroying Framework Succeeded ",
  };
  const auto lines = game().lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].text != shutdown.front()) ++at;
  ASSERT_LT(at, lines.size()) << game().log();
  for (std::size_t i = 0; i < shutdown.size(); ++i) {
    ASSERT_LT(at + i, lines.size());
    EXPECT_EQ(lines[at + i].text, shutdown[i]);
  }
  // Every buffer, image and pipeline left behind would be reported by the layer when the
  // device goes; the fixture fails the test on that.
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
