// Demos through the real binary with the validation layer on: the committed demo replays to its
// end without a desync and ends on the win picture; a run recorded from real X input replays
// twice to the same digests and the same pixels; a replay takes no input but Escape; and bad
// demos, desyncs and bad command lines end the game with their exit code and one line, never a
// crash.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "ScriptedDemo.h"
#include "input/Bindings.h"

#include <glm/geometric.hpp>

#include <GLFW/glfw3.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

using namespace scene;
namespace fs = std::filesystem;

namespace {

const fs::path committedDemo = fs::path(KEL_SOURCE_DIR) / "demos" / "pirate.kdemo";
// Played with a pad, recorded as the player's intent (version 2).
const fs::path committedPadDemo = fs::path(KEL_SOURCE_DIR) / "demos" / "pirate-pad.kdemo";

// What a demo holds, read to its end; all 0 when it cannot be read.
struct DemoContents {
  int frames = 0;
  int keyEvents = 0;
  int scrollEvents = 0;
};

DemoContents contentsOf(const fs::path& path) {
  DemoReader reader;
  DemoHeader header = {};
  std::string error;
  if (!reader.open(path.string(), header, error)) return {};
  DemoContents contents = {};
  DemoRecord record = {};
  while (reader.next(record, error)) {
    if (record.kind == DemoRecord::Kind::end) {
      contents.frames = static_cast<int>(reader.framesRead());
      return contents;
    }
    // A version-1 frame holds the window's events, a version-2 frame the intent they made: each
    // key event one action event, each wheel event one step.
    for (const InputEvent& event : record.frame.events) {
      (event.kind == InputEvent::Kind::key ? contents.keyEvents : contents.scrollEvents) += 1;
    }
    contents.keyEvents += static_cast<int>(record.frame.intent.events.size());
    contents.scrollEvents += static_cast<int>(record.frame.intent.wheelSteps.size());
  }
  return {};
}

// The full frames of a demo being written.
int framesWritten(const fs::path& path) {
  DemoReader reader;
  DemoHeader header = {};
  std::string error;
  DemoRecord record = {};
  if (reader.open(path.string(), header, error)) {
    while (reader.next(record, error) && record.kind != DemoRecord::Kind::end) {}
  }
  return static_cast<int>(reader.framesRead());
}

// The frames of a demo, read to its end; 0 when it cannot be read.
int framesOf(const fs::path& path) { return contentsOf(path).frames; }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class DemoTest : public GameTest {
protected:
  // Waits for the game to end; its exit code, or -1 when it did not end.
  int exitCode() {
    const auto code = game().waitForExit(600s);
    EXPECT_TRUE(code) << game().log();
    return code.value_or(-1);
  }

  // Starts a fresh session in place of the current one, whose scratch files (its demo) stay
  // until the test ends.
  void newSession() {
    for (const auto& finding : game().validationFindings()) ADD_FAILURE() << "validation layer: " << finding;
    finished_.push_back(std::move(game_));
    game_ = std::make_unique<GameSession>(*server_);
  }

  std::vector<std::unique_ptr<GameSession>> finished_;
};

class CommittedDemo : public DemoTest, public testing::WithParamInterface<fs::path> {};

TEST_P(CommittedDemo, ReplaysToItsEndWithoutDesyncAndEndsOnTheWinPicture) {
  const fs::path demo = GetParam();
  const int frames = framesOf(demo);
  ASSERT_GT(frames, 0) << demo << " is missing or unreadable";
  game().startReplay(demo, {frames});
  const auto picture = game().picturePath(frames);
  EXPECT_EQ(exitCode(), 0);
  EXPECT_TRUE(game().waitForLine("INFO: REPLAY: Played demo '" + demo.string() +
                                     "' to its end: " + std::to_string(frames) + " frames",
                                 0s));
  EXPECT_FALSE(game().waitForLine("ERROR: ", 0s)) << game().log();
  EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no full shutdown";
  const auto shot = readPicture(picture);
  ASSERT_TRUE(shot);
  EXPECT_GT(countPixels(*shot, isWinPicture), 5000) << "no win picture in the last frame";
}

INSTANTIATE_TEST_SUITE_P(Demos, CommittedDemo, testing::Values(committedDemo, committedPadDemo),
                         [](const auto& info) {
                           return info.param.stem() == "pirate" ? std::string("Keyboard")
                                                                : std::string("Pad");
                         });

// The pad demo holds what a pad did: the stick walking at part speed and all the way, the right
// stick looking, and the pad's buttons' actions (run, jump, spin, throw, the D-pad's toggles).
TEST(PadDemo, HoldsThePadsWalkLookAndActions) {
  DemoReader reader;
  DemoHeader header = {};
  std::string error;
  ASSERT_TRUE(reader.open(committedPadDemo.string(), header, error)) << error;
  EXPECT_EQ(header.formatVersion, 2u);
  int partWalk = 0, fullWalk = 0, look = 0;
  std::set<Action> pressed;
  DemoRecord record = {};
  while (reader.next(record, error) && record.kind != DemoRecord::Kind::end) {
    if (record.kind != DemoRecord::Kind::frame) continue;
    const PlayerIntent& intent = record.frame.intent;
    const float walk = glm::length(intent.stickWalk);
    if (intent.padDrives && walk > 0.2f && walk < 0.8f) ++partWalk;
    if (intent.padDrives && walk > 0.99f) ++fullWalk;
    if (intent.stickLook != glm::vec2(0.0f)) ++look;
    for (const ActionEvent& event : intent.events) {
      if (event.change == Change::pressed) pressed.insert(event.action);
    }
  }
  EXPECT_EQ(record.kind, DemoRecord::Kind::end) << error;
  EXPECT_GT(partWalk, 30);
  EXPECT_GT(fullWalk, 30);
  EXPECT_GT(look, 30);
  for (Action action : {Action::run, Action::jump, Action::spinLeft, Action::spinRight,
                        Action::throwSword, Action::respawn, Action::wireframe, Action::cullMode,
                        Action::lightCycle, Action::freeCamera}) {
    EXPECT_EQ(pressed.count(action), 1u) << actionName(action);
  }
}

TEST_F(DemoTest, RunRecordedFromRealInputReplaysTwiceToTheSameDigestsAndPixels) {
  // A run on the clock (its first frame covering the start-up), played with real keys and
  // mouse: walking, turning, jumping, zooming, throwing.
  runCommand({"xset", "r", "off"}, server_->display());
  const auto demo = game().root() / "live.kdemo";
  game().start({"--record", demo.string()});
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  game().keyDown("w");
  game().moveMouseBy(120, -20);
  game().pressKey("space");
  game().clickMouse(4);
  game().keyUp("w");
  game().pressKey("f");
  game().keyDown("d");
  game().moveMouseBy(-60, 10);
  game().keyUp("d");
  // Past the second digest, however fast the frames come: the demo is read as it is written, a
  // look at each FPS line.
  while (framesWritten(demo) < 2 * static_cast<int>(demoDigestInterval) + 10) {
    ASSERT_TRUE(game().waitForLine("FPS: ", 60s, game().lines().size())) << "the game stopped";
  }
  game().pressKey("Escape");
  ASSERT_EQ(exitCode(), 0);
  const DemoContents contents = contentsOf(demo);
  const int frames = contents.frames;
  ASSERT_GT(frames, 2 * static_cast<int>(demoDigestInterval)) << "the recording holds no digests";
  // At least W and D down and up, space and f pressed and released, and Escape pressed; one
  // wheel turn.
  EXPECT_GE(contents.keyEvents, 9);
  EXPECT_EQ(contents.scrollEvents, 1);
  const std::string recorded = readFile(demo);

  std::string firstPixels;
  for (int replay = 0; replay < 2; ++replay) {
    newSession();
    game().startReplay(demo, {frames});
    const auto picture = game().picturePath(frames);
    EXPECT_EQ(exitCode(), 0) << "replay " << replay;
    EXPECT_TRUE(game().waitForLine("INFO: REPLAY: ", 0s)) << game().log();
    EXPECT_FALSE(game().waitForLine("ERROR: REPLAY: ", 0s)) << game().log();
    const std::string pixels = readFile(picture);
    ASSERT_FALSE(pixels.empty());
    if (replay == 0) firstPixels = pixels;
    EXPECT_EQ(pixels, firstPixels) << "the two replays' last pictures differ";
  }
  EXPECT_EQ(readFile(demo), recorded) << "a replay changed the demo";
}

TEST_F(DemoTest, ReplayIgnoresTheWindowsInputButEscapeEndsIt) {
  // A long demo of standing still; keys and the mouse on the window must change nothing (the
  // digests would say so), and Escape ends the replay with the full shutdown.
  const int frames = framesOf(committedDemo);
  ASSERT_GT(frames, 600) << committedDemo;
  runCommand({"xset", "r", "off"}, server_->display());
  game().start({"--replay", committedDemo.string()});
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  game().keyDown("w");
  game().moveMouseBy(300, 40);
  game().pressKey("f");
  game().keyUp("w");
  game().clickMouse(5);
  ASSERT_TRUE(game().waitForLine("FPS: ", 60s, game().lines().size()));
  game().pressKey("Escape");
  EXPECT_EQ(exitCode(), 0);
  EXPECT_FALSE(game().waitForLine("ERROR: ", 0s)) << game().log();
  EXPECT_FALSE(game().waitForLine("INFO: REPLAY: ", 0s)) << "the replay did not end early";
  EXPECT_TRUE(holdsInOrder(game().lines(), shutdownOutput));
}

TEST_F(DemoTest, RecordingKilledBySignalLeavesEveryFullFrameReadable) {
  const auto demo = game().root() / "killed.kdemo";
  game().start({"--fixed-step", testStepSeconds, "--record", demo.string()});
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  ASSERT_TRUE(game().waitForLine("FPS: ", 60s, game().lines().size()));
  kill(game().pid(), SIGKILL);
  EXPECT_EQ(exitCode(), 128 + SIGKILL);

  DemoReader reader;
  DemoHeader header = {};
  std::string error;
  ASSERT_TRUE(reader.open(demo.string(), header, error)) << error;
  EXPECT_EQ(header.timeStep, TimeStepRule::fixed);
  DemoRecord record = {};
  while (reader.next(record, error)) {}
  EXPECT_GE(reader.framesRead(), 120u) << "frames before the kill are missing";
  EXPECT_NE(error.find("without its end record"), std::string::npos) << error;

  // Replayed, it plays every full frame, then stops in order naming what is wrong.
  const std::uint32_t framesBeforeKill = reader.framesRead();
  newSession();
  game().start({"--replay", demo.string()});
  EXPECT_EQ(exitCode(), 2);
  EXPECT_TRUE(game().waitForLine("ERROR: REPLAY: Could not play demo '" + demo.string() +
                                     "': it ends after frame " + std::to_string(framesBeforeKill),
                                 0s))
      << game().log();
  EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no ordered shutdown";
}

// A demo made bad in one way, what the game says, and how it ends.
struct BadDemo {
  const char* name;
  // Writes the demo file into the folder and returns its path, or the path of what stands there.
  fs::path (*make)(const fs::path& folder);
  const char* line;     // the start of the one line that names the fault
  int exitCode;
  bool windowOpens;     // false: refused before the window opens
};

// A short demo of standing still, written by the rig; its bytes.
std::string standingDemo(const fs::path& folder, int frames) {
  ScriptedDemo demo;
  demo.idle(frames);
  demo.write(folder / "standing.kdemo");
  return readFile(folder / "standing.kdemo");
}

// Writes bytes as a file of the folder and returns its path.
fs::path writeDemo(const fs::path& folder, const std::string& bytes) {
  const auto path = folder / "bad.kdemo";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

const BadDemo badDemos[] = {
    {"Missing", [](const fs::path& folder) { return folder / "none.kdemo"; },
     "ERROR: REPLAY: Could not play demo", 2, false},
    {"Empty", [](const fs::path& folder) { return writeDemo(folder, ""); },
     "ERROR: REPLAY: Could not play demo", 2, false},
    {"Directory", [](const fs::path& folder) { return folder; },
     "ERROR: REPLAY: Could not play demo", 2, false},
    {"Garbage",
     [](const fs::path& folder) { return writeDemo(folder, std::string(4096, '\x7f')); },
     "ERROR: REPLAY: Could not play demo", 2, false},
    {"CutShortInAFrame",
     [](const fs::path& folder) {
       const std::string bytes = standingDemo(folder, 90);
       return writeDemo(folder, bytes.substr(0, bytes.size() - 40));
     },
     "ERROR: REPLAY: Could not play demo", 2, true},
    {"FrameClaimingTwoToTheThirtyOneEvents",
     [](const fs::path& folder) {
       std::string bytes = standingDemo(folder, 90);
       // The fourth frame's event count: after the header and three frames of 25 bytes.
       const std::size_t header = 8 + 4 + 1 + 4 + 1 + 4 + 24;
       bytes.replace(header + 3 * 25 + 21, 4, std::string("\0\0\0\x80", 4));
       return writeDemo(folder, bytes);
     },
     "ERROR: REPLAY: Could not play demo", 2, true},
};

class BadDemoTest : public GameTest, public testing::WithParamInterface<BadDemo> {};

TEST_P(BadDemoTest, EndsWithOneLineNamingTheFileAndItsExitCode) {
  const BadDemo& bad = GetParam();
  const fs::path path = bad.make(game().root());
  game().start({"--replay", path.string()});
  const auto code = game().waitForExit(600s);
  ASSERT_TRUE(code) << game().log();
  EXPECT_EQ(*code, bad.exitCode) << game().log();
  const auto line = game().waitForLine(std::string(bad.line) + " '" + path.string() + "': ", 0s);
  EXPECT_TRUE(line) << game().log();
  EXPECT_EQ(game().log().find("INFO: REPLAY: "), std::string::npos);
  if (bad.windowOpens) {
    EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no ordered shutdown";
  } else {
    EXPECT_FALSE(game().waitForLine("Checking results!!", 0s)) << "the window opened";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDemoTest, testing::ValuesIn(badDemos),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoTest, ReplayThatGoesItsOwnWayNamesTheFrameAndWhatDiffers) {
  // The committed demo played with a pirate that no longer moves: the first digest differs.
  game().writeFile("assets/lua/Enemy.lua", "function NextMove(e, dx, dy, dz) end\n");
  game().start({"--replay", committedDemo.string()});
  EXPECT_EQ(exitCode(), 3);
  const auto line = game().waitForLine("ERROR: REPLAY: Desync at frame 60 of demo '" +
                                           committedDemo.string() + "': the enemy's position",
                                       0s);
  EXPECT_TRUE(line) << game().log();
  EXPECT_EQ(game().log().find("INFO: REPLAY: "), std::string::npos);
  EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no ordered shutdown";
}

TEST_F(DemoTest, TimedemoPrintsItsFramesAndFrameTimes) {
  ScriptedDemo demo;
  demo.idle(120);
  const auto path = game().root() / "short.kdemo";
  ASSERT_NO_FATAL_FAILURE(demo.write(path));
  game().start({"--replay", path.string(), "--timedemo"});
  EXPECT_EQ(exitCode(), 0);
  const auto line = game().waitForLine("INFO: TIMEDEMO: ", 0s);
  ASSERT_TRUE(line) << game().log();
  EXPECT_EQ(line->text.rfind("INFO: TIMEDEMO: 120 frames in ", 0), 0u) << line->text;
  EXPECT_NE(line->text.find(" fps; frame time p50 "), std::string::npos) << line->text;
  // After the replay's own line, before the shutdown.
  const auto replayed = game().waitForLine("INFO: REPLAY: ", 0s);
  ASSERT_TRUE(replayed);
  EXPECT_GT(line->index, replayed->index);
}

// A start-up that fails, made in the session's folder before the game starts.
struct FailingStartUp {
  const char* name;
  void (*make)(GameSession& game);
};

const FailingStartUp failingStartUps[] = {
    {"NoDataFolder", [](GameSession& game) { fs::remove_all(game.root() / "assets"); }},
    {"BrokenShader",
     [](GameSession& game) { game.writeFile("assets/shader/uishader.glsl", "no shader here\n"); }},
};

class FailingStartUpTest : public GameTest, public testing::WithParamInterface<FailingStartUp> {};

// The demo is written beside the old one and takes its place with its first frame: a start-up
// that fails before leaves the player's old demo as it was, and nothing beside it.
TEST_P(FailingStartUpTest, RecordingLeavesThePlayersOldDemoAsItWas) {
  const fs::path folder = game().root() / "demos";
  fs::create_directory(folder);
  const fs::path demo = folder / "best-run.kdemo";
  const std::string oldDemo = standingDemo(folder, 30);
  fs::rename(folder / "standing.kdemo", demo);
  GetParam().make(game());
  game().start({"--record", demo.string()});
  const auto code = game().waitForExit(600s);
  ASSERT_TRUE(code) << game().log();
  EXPECT_EQ(*code, 1) << game().log();
  EXPECT_EQ(readFile(demo), oldDemo) << "the old demo was changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "the new demo's file was left beside the old one";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingStartUpTest, testing::ValuesIn(failingStartUps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoTest, RecordingIntoAPipeWhoseReaderGoesAwayGoesOnWithoutIt) {
  const fs::path pipe = game().root() / "demo.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Open before the game, so that the game's open for writing finds a reader.
  // Close-on-exec: a copy of it in the game would be a reader that never goes.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  game().startFixedStep(30, {}, {"--record", pipe.string()});
  // The header comes before the window: once it is read, the reader goes, and the first frame's
  // write finds no one at the other end.
  char magic[sizeof(demoMagic)] = {};
  pollfd readable = {reader, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 120000), 1) << "no header: " << game().log();
  ASSERT_EQ(::read(reader, magic, sizeof magic), static_cast<ssize_t>(sizeof magic));
  EXPECT_EQ(std::memcmp(magic, demoMagic, sizeof magic), 0);
  ::close(reader);
  EXPECT_EQ(exitCode(), 0) << "the game did not play on: " << game().log();
  EXPECT_TRUE(game().waitForLine("ERROR: RECORD: Could not write demo '" + pipe.string() +
                                     "': Broken pipe; the game goes on without recording",
                                 0s))
      << game().log();
  EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 0s)) << "no full shutdown";
}

// A picture is said written only when every byte of it was: a file that cannot be written is an
// ERROR line naming it and why, and a frame the run never reaches is a WARNING at the end.
TEST_F(DemoTest, PictureNotWrittenIsNeverReportedWritten) {
  const fs::path noFolder = game().root() / "no-such-folder" / "shot.png";
  const fs::path late = game().root() / "late.png";
  game().startFixedStep(3, {},
                        {"--screenshot-at", "1:/dev/full", "--screenshot-at", "2:" + noFolder.string(),
                         "--screenshot-at", "500:" + late.string()});
  EXPECT_EQ(exitCode(), 0);
  EXPECT_TRUE(game().waitForLine(
      "ERROR: SCREENSHOT: Could not write the picture to '/dev/full': No space left on device", 0s))
      << game().log();
  EXPECT_TRUE(game().waitForLine("ERROR: SCREENSHOT: Could not write the picture to '" +
                                     noFolder.string() + "': No such file or directory",
                                 0s))
      << game().log();
  const auto warning = game().waitForLine(
      "WARNING: SCREENSHOT: The run ended after 3 frames, before frame 500: no picture was "
      "written to '" + late.string() + "'", 0s);
  EXPECT_TRUE(warning) << game().log();
  EXPECT_FALSE(game().waitForLine("Wrote the picture", 0s)) << game().log();
  EXPECT_FALSE(fs::exists(late));
  // Said before the shutdown, as the run's end.
  const auto shutdown = game().waitForLine(shutdownOutput.front(), 0s);
  ASSERT_TRUE(shutdown && warning);
  EXPECT_LT(warning->index, shutdown->index);
}

// A command line the game cannot follow, and what the one line names.
struct BadCommandLine {
  const char* name;
  std::vector<std::string> arguments;
  const char* named;
};

const BadCommandLine badCommandLines[] = {
    {"UnknownOption", {"--fly"}, "--fly"},
    {"NegativeFrames", {"--frames", "-3"}, "--frames"},
    {"ZeroStep", {"--fixed-step", "0"}, "--fixed-step"},
    {"TimedemoWithoutReplay", {"--timedemo"}, "--timedemo"},
    {"RecordWithReplay", {"--record", "a.kdemo", "--replay", "b.kdemo"}, "--record"},
    {"PictureOverTheRecordedDemo", {"--record", "a.kdemo", "--screenshot-at", "5:./a.kdemo"},
     "--screenshot-at"},
};

class BadCommandLineTest : public GameTest, public testing::WithParamInterface<BadCommandLine> {};

TEST_P(BadCommandLineTest, PrintsOneLineNamingItAndExitsTwoBeforeTheWindow) {
  game().start(GetParam().arguments);
  const auto code = game().waitForExit(60s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 2);
  const auto lines = game().lines();
  ASSERT_EQ(lines.size(), 1u) << game().log();
  EXPECT_NE(lines.front().text.find(GetParam().named), std::string::npos) << lines.front().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLineTest, testing::ValuesIn(badCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoTest, HelpListsTheOptionsAndExitsZero) {
  game().start({"--help"});
  const auto code = game().waitForExit(60s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  for (const char* option : {"--fixed-step", "--record", "--replay", "--timedemo", "--frames",
                             "--screenshot-at", "--help"}) {
    EXPECT_NE(game().log().find(option), std::string::npos) << option;
  }
}
