// Levels as files through the real binary, the validation layer on: the second shipped level
// with its two kinds of enemy, won only once every enemy is dead; --level naming no file.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "main/DemoFile.h"

#include <nlohmann/json.hpp>

#include <fstream>

using namespace scene;

namespace {

// The second shipped level with its enemies replaced: one of each kind at the given places, every
// kind killed by one hit, standing still (so that only the sword decides who dies) and too tall
// for the thrown sword to fly over.
std::string twoKindsWith(const std::array<std::array<double, 3>, 2>& places) {
  nlohmann::json level =
      nlohmann::json::parse(std::ifstream(std::string(KEL_SOURCE_DIR) + "/assets/levels/two-kinds.json"));
  std::vector<std::string> kinds;
  for (auto& [name, kind] : level["kinds"].items()) {
    kind["health"] = 1;
    kind["capsule"] = {{"radius", 3}, {"height", 6}};
    kind["script"] = "lua/Still.lua";
    kinds.push_back(name);
  }
  nlohmann::json things = nlohmann::json::array();
  for (const auto& thing : level["things"]) {
    if (thing["type"] != "enemy") things.push_back(thing);
  }
  for (std::size_t i = 0; i < places.size(); ++i) {
    things.push_back({{"type", "enemy"}, {"kind", kinds.at(i % kinds.size())}, {"position", places[i]}});
  }
  level["things"] = things;
  return level.dump(2);
}

struct WinCase {
  std::string name;
  std::array<std::array<double, 3>, 2> places;
  std::vector<bool> alive; // each enemy's life at the end
  bool wins = false;
};

// The last digest of a recorded demo.
StateDigest lastDigest(const std::filesystem::path& demo) {
  DemoReader reader;
  DemoHeader header = {};
  DemoRecord record = {};
  StateDigest last = {};
  std::string error;
  EXPECT_TRUE(reader.open(demo.string(), header, error)) << error;
  while (reader.next(record, error) && record.kind != DemoRecord::Kind::end) {
    if (record.kind == DemoRecord::Kind::digest) last = record.digest;
  }
  EXPECT_EQ(error, "");
  return last;
}

void PrintTo(const WinCase& c, std::ostream* out) { *out << c.name; }

class LevelWinTest : public GameTest, public testing::WithParamInterface<WinCase> {};

} // namespace

// The game starts with a throw along the player's facing: the flying sword's box is six units
// wide, so two enemies side by side eight units ahead both die on its way; one of them far off
// the way lives on.
TEST_P(LevelWinTest, TheWinPictureShowsOnlyOnceEveryEnemyIsDead) {
  const WinCase& c = GetParam();
  game().writeFile("assets/lua/Still.lua", "function NextMove(e, dx, dy, dz) end\n");
  game().writeFile("assets/levels/test.json", twoKindsWith(c.places));
  constexpr int frames = 240; // the flight lasts 180
  game().startFixedStep(frames, {frames},
                        {"--level", "assets/levels/test.json", "--record", "run.kdemo"});
  const auto exitCode = game().waitForExit(600s);
  ASSERT_TRUE(exitCode) << game().log();
  EXPECT_EQ(*exitCode, 0) << game().log();
  auto picture = readPicture(game().picturePath(frames));
  ASSERT_TRUE(picture) << "no picture of frame " << frames;
  const int winPixels = countPixels(*picture, isWinPicture);
  const StateDigest digest = lastDigest(game().root() / "run.kdemo");
  ASSERT_EQ(digest.enemies.size(), c.alive.size());
  for (std::size_t i = 0; i < c.alive.size(); ++i) {
    EXPECT_EQ(digest.enemies[i].alive, c.alive[i]) << "enemy " << i + 1;
  }
  EXPECT_EQ(digest.winPictureShown, c.wins);
  if (c.wins) {
    EXPECT_GT(winPixels, 5000) << "no win picture with every enemy dead";
  } else {
    EXPECT_LT(winPixels, 100) << "a win picture while an enemy lives";
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwoKinds, LevelWinTest,
    testing::Values(WinCase{"OneOfTwoKilled", {{{0, 0, -8}, {15, 0, 12}}}, {false, true}, false},
                    WinCase{"BothKilled", {{{-3.2, 0, -8}, {3.2, 0, -8}}}, {false, false}, true}),
    [](const testing::TestParamInfo<WinCase>& info) { return info.param.name; });

// A level the command line names but that is not there ends the game before it starts, with one
// line naming the file, like every bad option.
TEST_F(GameTest, LevelOptionNamingNoFileIsABadCommandLine) {
  game().start({"--level", "assets/levels/none.json"});
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 2) << game().log();
  EXPECT_TRUE(game().waitForLine("none.json", 0s)) << game().log();
}
