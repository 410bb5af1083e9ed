// Levels as files through the real binary, the validation layer on: the second shipped level
// with its two kinds of enemy, won only once every enemy is dead; --level naming no file.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "isolation/ContentDigest.h"
#include "main/DemoFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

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

// ---- Demos and the level they were recorded on ----

namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "level \"assets/levels/a.json\" (sha256 ...)" as a refused replay names a level.
std::string levelNamed(const std::string& name, const std::string& bytes) {
  return "\"" + name + "\" (sha256 " + sha256Hex(bytes) + ")";
}

// A replay of a demo: the level file the scratch directory holds under the recorded level's name,
// the level options, and the exit code and refusal (empty: it plays to its end) it gets.
struct LevelReplay {
  std::string name;
  std::string recordedLevelBytes; // what assets/levels/here.json holds at the replay
  std::vector<std::string> levelOption;
  int exitCode = 0;
  std::string refusal;
};

class LevelDemoTest : public GameTest {
protected:
  // Ends the current session, its findings checked as at the end of a test, and starts a fresh
  // one with its own scratch directory.
  void newSession() {
    for (const auto& finding : game().validationFindings()) ADD_FAILURE() << "validation layer: " << finding;
    for (const auto& finding : game().sanitizerFindings()) ADD_FAILURE() << "sanitizer: " << finding;
    game_ = std::make_unique<GameSession>(*server_);
  }
};

} // namespace

// A demo recorded on a level the command line names replays on that level with the same bytes
// to its end, its digest matching; on another level file, on the same file changed since (even
// by one byte that changes no play) or on the shipped level it is refused before the window
// opens, like any demo that cannot be read, the line naming both levels with their SHA-256.
TEST_F(LevelDemoTest, ADemoReplaysOnlyOnTheLevelFileItWasRecordedOn) {
  const std::filesystem::path levels = std::filesystem::path(KEL_SOURCE_DIR) / "assets" / "levels";
  nlohmann::json level = nlohmann::json::parse(fileBytes(levels / "pirate-ship.json"));
  level["name"] = "The pirate ship, recorded on";
  const std::string recorded = level.dump(2);
  const std::string changed = recorded + "\n";
  const std::string here = "assets/levels/here.json";

  // 61 frames: the digest after frame 60 is compared on the replay.
  constexpr int frames = 61;
  game().writeFile(here, recorded);
  game().startFixedStep(frames, {}, {"--level", here, "--record", "run.kdemo"});
  const auto recordExit = game().waitForExit(600s);
  ASSERT_TRUE(recordExit) << game().log();
  ASSERT_EQ(*recordExit, 0) << game().log();
  const std::string demo = fileBytes(game().root() / "run.kdemo");
  ASSERT_EQ(lastDigest(game().root() / "run.kdemo").bodies.size(), 4u) << "no digest recorded";

  const std::string wasRecorded = "it was recorded on level " + levelNamed(here, recorded);
  const std::vector<LevelReplay> replays = {
      {"the same level file", recorded, {"--level", here}, 0, ""},
      {"another level file",
       recorded,
       {"--level", "assets/levels/two-kinds.json"},
       2,
       wasRecorded + ", not on " +
           levelNamed("assets/levels/two-kinds.json", fileBytes(levels / "two-kinds.json"))},
      {"the same file changed since", changed, {"--level", here}, 2,
       wasRecorded + ", which has changed since (sha256 " + sha256Hex(changed) + ")"},
      {"the shipped level", recorded, {}, 2,
       wasRecorded + ", not on " +
           levelNamed("assets/levels/pirate-ship.json", fileBytes(levels / "pirate-ship.json"))},
  };
  for (const LevelReplay& replay : replays) {
    SCOPED_TRACE(replay.name);
    newSession();
    game().writeFile("run.kdemo", demo);
    game().writeFile(here, replay.recordedLevelBytes);
    std::vector<std::string> arguments = {"--replay", "run.kdemo"};
    arguments.insert(arguments.end(), replay.levelOption.begin(), replay.levelOption.end());
    game().start(arguments);
    const auto exitCode = game().waitForExit(600s);
    ASSERT_TRUE(exitCode) << game().log();
    EXPECT_EQ(*exitCode, replay.exitCode) << game().log();
    if (replay.refusal.empty()) {
      EXPECT_TRUE(game().waitForLine("INFO: REPLAY: Played demo 'run.kdemo' to its end: " +
                                         std::to_string(frames) + " frames",
                                     0s))
          << game().log();
      EXPECT_FALSE(game().waitForLine("ERROR: ", 0s)) << game().log();
    } else {
      EXPECT_TRUE(game().waitForLine("ERROR: REPLAY: Could not play demo 'run.kdemo': " + replay.refusal, 0s))
          << "expected: " << replay.refusal << "\n" << game().log();
    }
  }
}

// Demos of the formats that name no level were recorded on the shipped level and replay on it
// alone: another level file is refused, and so is a copy of the shipped level under another name.
TEST_F(LevelDemoTest, ADemoNamingNoLevelIsRefusedOnAnyOtherLevel) {
  const std::filesystem::path demos = std::filesystem::path(KEL_SOURCE_DIR) / "demos";
  const struct {
    std::filesystem::path demo;
    std::string level;
  } replays[] = {
      {demos / "pirate.kdemo", "assets/levels/two-kinds.json"},
      {demos / "pirate-pad.kdemo", "assets/levels/copy.json"},
  };
  for (const auto& replay : replays) {
    SCOPED_TRACE(replay.demo.filename().string() + " on " + replay.level);
    newSession();
    game().writeFile("assets/levels/copy.json",
                     fileBytes(std::filesystem::path(KEL_SOURCE_DIR) / "assets/levels/pirate-ship.json"));
    game().start({"--replay", replay.demo.string(), "--level", replay.level});
    const auto exitCode = game().waitForExit(600s);
    ASSERT_TRUE(exitCode) << game().log();
    EXPECT_EQ(*exitCode, 2) << game().log();
    EXPECT_TRUE(game().waitForLine("ERROR: REPLAY: Could not play demo '" + replay.demo.string() +
                                       "': it was recorded on the shipped level "
                                       "assets/levels/pirate-ship.json, not on \"" +
                                       replay.level + "\"",
                                   0s))
        << game().log();
  }
}
