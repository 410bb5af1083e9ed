// The demo file: what DemoWriter writes DemoReader reads back to the bit, in every format version
// (3, the player's intent on a named level with a digest of its every body and enemy, which the
// game records; 2, the same intent on the shipped level; 1, the window's raw events, which older
// games recorded), and a damaged, cut-short or hostile file is refused with the reason, never
// trusted, on real files in a scratch folder. Also how a replay names what differs, and which
// level a demo may be replayed on.
#include "main/DemoFile.h"

#include "../files/FileSwap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Where each field sits in its record, as DemoWriter lays it out (little-endian throughout).
constexpr std::size_t headerVersionAt = 8;
constexpr std::size_t headerVersionLengthAt = 12;
constexpr std::size_t headerVersionTextAt = 13; // then the rule, the fixed step and three seeds
// Both versions' frames start with the kind, the time and the cursor.
constexpr std::size_t frameDeltaAt = 1;
constexpr std::size_t frameCursorXAt = 5;
constexpr std::size_t frameCursorYAt = 13;
// Version 2's frame: the sticks, whether the pad drives, the action events (two bytes each), the
// wheel steps' count and the steps (eight bytes each).
constexpr std::size_t walkXAt = 21;
constexpr std::size_t walkYAt = 25;
constexpr std::size_t lookXAt = 29;
constexpr std::size_t lookYAt = 33;
constexpr std::size_t padDrivesAt = 37;
constexpr std::size_t actionCountAt = 38;
constexpr std::size_t firstActionAt = 42;
constexpr std::size_t actionEventBytes = 2;
constexpr std::size_t wheelStepBytes = 8;
// Version 1's frame: the events' count and the events.
constexpr std::size_t frameEventCountAt = 21;
constexpr std::size_t frameFirstEventAt = 25;
constexpr std::size_t eventBytes = 17;
constexpr std::size_t keyActionAt = 9; // after the kind, the key and the scan code
constexpr std::size_t scrollXAt = 1;
constexpr std::size_t scrollYAt = 9;
constexpr std::size_t countAt = 1; // a digest's frame number, the end record's frame count

// The bytes of a header carrying `gameVersion`: the magic, the format version, the version text
// with its length, the rule, the fixed step and three seeds; from version 3 the level's name
// with its length and its SHA-256.
std::size_t headerBytes(const std::string& gameVersion, std::uint32_t formatVersion,
                        const std::string& levelName = "") {
  const std::size_t level = formatVersion >= 3 ? 4 + levelName.size() + 32 : 0;
  return headerVersionTextAt + gameVersion.size() + 1 + 4 + 3 * 8 + level;
}
// A version-3 digest: the frame number, the bodies' count, the bodies (six f64 each), the
// enemies' count, the enemies (i32 health and u8 alive each), the player's health and the win
// picture.
constexpr std::size_t digestBodyCountAt = 5;
constexpr std::size_t digestFirstBodyAt = 9;
constexpr std::size_t digestBodyBytes = 48;
constexpr std::size_t digestEnemyBytes = 5;

// A folder of its own for one test's files; removed with everything in it at the end.
struct ScratchFolder {
  fs::path path;

  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "kel-demo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The bits of a number, to compare values such as -0 and NaN exactly.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The number with these bits, for NaNs with a payload.
double doubleOfBits(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Overwrites `size` bytes at `at` with `value`, little-endian, as far as the file reaches.
void putAt(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i) {
    bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

// Overwrites a 4-byte number, a float or a double at `at`.
void put32At(Bytes& bytes, std::size_t at, std::uint32_t value) { putAt(bytes, at, value, 4); }

void putFloatAt(Bytes& bytes, std::size_t at, float value) { put32At(bytes, at, bitsOf(value)); }

void putDoubleAt(Bytes& bytes, std::size_t at, double value) { putAt(bytes, at, bitsOf(value), 8); }

// Every byte of a file.
Bytes fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates or empties a file and writes `bytes` to it.
void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A frame as version 1 holds it: the time, the cursor and the window's raw events.
DemoFrame version1Frame(float deltaSeconds, double cursorX, double cursorY,
                        std::vector<InputEvent> events) {
  DemoFrame frame = {};
  frame.formatVersion = 1;
  frame.deltaSeconds = deltaSeconds;
  frame.intent.cursor = {cursorX, cursorY};
  frame.events = std::move(events);
  return frame;
}

// A frame of version 2 or 3: the time and the player's intent.
DemoFrame intentFrame(float deltaSeconds, PlayerIntent intent,
                      std::uint32_t formatVersion = demoFormatVersion) {
  DemoFrame frame = {};
  frame.formatVersion = formatVersion;
  frame.deltaSeconds = deltaSeconds;
  frame.intent = std::move(intent);
  return frame;
}

// An intent of the cursor alone.
PlayerIntent cursorAt(double x, double y) {
  PlayerIntent intent = {};
  intent.cursor = {x, y};
  return intent;
}

// Appends the frame in its version's record; throws when the writer refuses it.
void addFrame(DemoWriter& writer, const DemoFrame& frame) {
  std::string error;
  const bool added = frame.formatVersion == 1 ? writer.addVersion1Frame(frame, error)
                                              : writer.addFrame(frame.deltaSeconds, frame.intent, error);
  if (!added) throw std::runtime_error(error);
}

// Every action with every change, in order.
std::vector<ActionEvent> everyActionEvent() {
  std::vector<ActionEvent> events;
  for (std::size_t action = 0; action < actionCount; ++action) {
    for (Change change : {Change::pressed, Change::released, Change::repeated}) {
      events.push_back({static_cast<Action>(action), change});
    }
  }
  return events;
}

// A digest of one level's four bodies and one enemy whose every number differs, starting from
// `first`.
StateDigest countingDigest(double first, bool enemyAlive, bool winPictureShown) {
  StateDigest digest = {};
  digest.bodies.resize(4);
  double value = first;
  for (BodyDigest& body : digest.bodies) {
    for (double& number : body.position) number = value++;
    for (double& number : body.velocity) number = value++;
  }
  digest.playerHealth = 100;
  digest.enemies = {{40, enemyAlive}};
  digest.winPictureShown = winPictureShown;
  return digest;
}

// A digest of a level of `enemies` enemies and `props` props with mass (the player, the enemies,
// the props, the sword), every number differing from `first` on; enemy i has health 10 i - 5 and
// lives when i is even.
StateDigest levelDigest(double first, std::size_t enemies, std::size_t props, bool winPictureShown) {
  StateDigest digest = {};
  digest.bodies.resize(1 + enemies + props + 1);
  double value = first;
  for (BodyDigest& body : digest.bodies) {
    for (double& number : body.position) number = value++;
    for (double& number : body.velocity) number = value++;
  }
  for (std::size_t i = 0; i < enemies; ++i) {
    digest.enemies.push_back({static_cast<std::int32_t>(10 * i) - 5, i % 2 == 0});
  }
  digest.playerHealth = 75;
  digest.winPictureShown = winPictureShown;
  return digest;
}

// Appends the digest; throws when the writer refuses it.
void addDigest(DemoWriter& writer, std::uint32_t frameNumber, const StateDigest& digest) {
  std::string error;
  if (!writer.addDigest(frameNumber, digest, error)) throw std::runtime_error(error);
}

// The SHA-256 of a level, made up: the demo holds it as it is.
std::array<std::uint8_t, 32> madeUpSha256(std::uint8_t first) {
  std::array<std::uint8_t, 32> sha256 = {};
  for (std::size_t i = 0; i < sha256.size(); ++i) sha256[i] = static_cast<std::uint8_t>(first + 7 * i);
  return sha256;
}

// Everything read from a demo: the header, the records up to the first fault, and the fault.
struct Reading {
  bool opened = false;
  DemoHeader header = {};
  std::vector<DemoRecord> records;
  bool ended = false;          // the end record was read and nothing followed it
  bool ranAway = false;        // `mostRecords` came with neither the end nor a fault
  std::uint32_t framesRead = 0;
  std::string error;
};

// Reads the demo at `path` to its end record or its first fault, at most `mostRecords` records.
Reading readDemo(const fs::path& path, std::size_t mostRecords = 100000) {
  Reading reading = {};
  DemoReader reader;
  reading.opened = reader.open(path.string(), reading.header, reading.error);
  if (!reading.opened) return reading;
  while (reading.records.size() < mostRecords) {
    DemoRecord record = {};
    if (!reader.next(record, reading.error)) break;
    reading.records.push_back(record);
    if (record.kind == DemoRecord::Kind::end) {
      reading.ended = true;
      break;
    }
  }
  reading.ranAway = !reading.ended && reading.error.empty();
  reading.framesRead = reader.framesRead();
  return reading;
}

// Where each record of a written demo starts, and its size.
struct Layout {
  std::size_t firstFrame = 0;
  std::size_t secondFrame = 0;
  std::size_t digest = 0;
  std::size_t end = 0;
  std::size_t size = 0;
};

const std::string smallDemoVersion = "1.0";
const std::string smallDemoLevel = "assets/levels/small.json";
// The small demo's digest in version 3: three enemies and two props.
constexpr std::size_t smallDemoEnemies = 3;
constexpr std::size_t smallDemoBodies = 1 + smallDemoEnemies + 2 + 1;

// The frames of the small demos. Version 1: a key and a scroll in frame 1, nothing in frame 2.
// Version 2: three action events, two wheel steps, the pad walking and looking in frame 1; the
// cursor alone in frame 2.
std::vector<DemoFrame> smallDemoFrames(std::uint32_t formatVersion) {
  if (formatVersion == 1) {
    return {version1Frame(0.25f, 10.0, 20.0, {keyEvent(65, 30, 1, 0), scrollEvent(0.0, -1.0)}),
            version1Frame(0.25f, 11.0, 21.0, {})};
  }
  PlayerIntent first = cursorAt(10.0, 20.0);
  first.events = {{Action::walkForward, Change::pressed},
                  {Action::jump, Change::repeated},
                  {Action::quit, Change::released}};
  first.wheelSteps = {-1.0, 2.5};
  first.stickWalk = {0.5f, -1.0f};
  first.stickLook = {0.125f, -0.25f};
  first.padDrives = true;
  return {intentFrame(0.25f, first, formatVersion),
          intentFrame(0.25f, cursorAt(11.0, 21.0), formatVersion)};
}

// Writes a small demo in the format version: its two frames, a digest and the end (in version 3
// on smallDemoLevel, with a digest of smallDemoEnemies enemies). Each record is flushed on its
// own, so the file's size after each flush says where it starts.
Layout writeSmallDemo(const fs::path& path, std::uint32_t formatVersion = 1) {
  const std::vector<DemoFrame> frames = smallDemoFrames(formatVersion);
  DemoHeader header = {};
  header.formatVersion = formatVersion;
  header.gameVersion = smallDemoVersion;
  header.timeStep = TimeStepRule::fixed;
  header.fixedStepSeconds = 0.25f;
  header.seeds = {1, 2, 3};
  header.levelName = smallDemoLevel;
  header.levelSha256 = madeUpSha256(0xA0);
  DemoWriter writer;
  std::string error;
  Layout layout = {};
  if (!writer.open(path.string(), header, error)) throw std::runtime_error(error);
  // The file's size once what was appended is written.
  const auto flushedSize = [&writer, &error, &path] {
    if (!writer.flush(error)) throw std::runtime_error(error);
    return static_cast<std::size_t>(fs::file_size(path));
  };
  // The file takes its place with its first frame: until then the header is all there is.
  layout.firstFrame = headerBytes(smallDemoVersion, formatVersion, smallDemoLevel);
  addFrame(writer, frames[0]);
  layout.secondFrame = flushedSize();
  addFrame(writer, frames[1]);
  layout.digest = flushedSize();
  addDigest(writer, 2,
            formatVersion >= 3 ? levelDigest(1.0, smallDemoEnemies, 2, false)
                               : countingDigest(1.0, true, false));
  layout.end = flushedSize();
  if (!writer.finish(2, error)) throw std::runtime_error(error);
  layout.size = fs::file_size(path);
  return layout;
}

// Writes a demo of `frameCount` frames in the format version with random cursors and input (raw
// events in version 1; action events, wheel steps and sticks in version 2) and a digest every
// demoDigestInterval frames; where each record starts.
std::vector<std::size_t> writeLongDemo(const fs::path& path, std::uint32_t frameCount,
                                       std::mt19937& random, std::uint32_t formatVersion = 1) {
  DemoHeader header = {};
  header.formatVersion = formatVersion;
  header.gameVersion = "fuzz";
  header.seeds = {random(), random(), random()};
  DemoWriter writer;
  std::string error;
  if (!writer.open(path.string(), header, error)) throw std::runtime_error(error);
  header.levelName = "assets/levels/fuzz.json";
  header.levelSha256 = madeUpSha256(static_cast<std::uint8_t>(random()));
  std::vector<std::size_t> recordStarts = {
      headerBytes(header.gameVersion, formatVersion, header.levelName)};
  std::uniform_real_distribution<double> cursor(0.0, 1280.0);
  std::uniform_int_distribution<int> eventCount(0, 3);
  std::uniform_real_distribution<float> stick(-1.0f, 1.0f);
  for (std::uint32_t number = 1; number <= frameCount; ++number) {
    const double cursorX = cursor(random);
    const double cursorY = cursor(random);
    DemoFrame frame = version1Frame(1.0f / 60.0f, cursorX, cursorY, {});
    if (formatVersion != 1) {
      PlayerIntent intent = cursorAt(frame.intent.cursor.x, frame.intent.cursor.y);
      for (int i = eventCount(random); i > 0; --i) {
        intent.events.push_back({static_cast<Action>(random() % actionCount),
                                 static_cast<Change>(random() % 3)});
      }
      if (random() % 4 == 0) intent.wheelSteps.push_back(random() % 2 ? 1.0 : -1.0);
      intent.padDrives = random() % 2 == 0;
      if (intent.padDrives) intent.stickWalk = {stick(random), stick(random)};
      intent.stickLook = {stick(random) / 20.0f, stick(random) / 20.0f};
      frame = intentFrame(frame.deltaSeconds, intent, formatVersion);
    }
    for (int i = formatVersion == 1 ? eventCount(random) : 0; i > 0; --i) {
      if (random() % 4 == 0) {
        frame.events.push_back(scrollEvent(0.0, random() % 2 ? 1.0 : -1.0));
      } else {
        frame.events.push_back(keyEvent(static_cast<std::int32_t>(32 + random() % 64),
                                        static_cast<std::int32_t>(random() % 128),
                                        static_cast<std::int32_t>(random() % 3), 0));
      }
    }
    addFrame(writer, frame);
    if (number % demoDigestInterval == 0) {
      if (!writer.flush(error)) throw std::runtime_error(error);
      recordStarts.push_back(fs::file_size(path));
      // Version 3: a level of up to four enemies, some dead, and up to three props.
      addDigest(writer, number,
                formatVersion >= 3 ? levelDigest(number, random() % 5, random() % 4, number % 120 == 0)
                                   : countingDigest(number, true, false));
    }
    if (!writer.flush(error)) throw std::runtime_error(error);
    recordStarts.push_back(fs::file_size(path));
  }
  if (!writer.finish(frameCount, error)) throw std::runtime_error(error);
  return recordStarts;
}

// Checks that `read` holds the very bits of `written`.
void expectSameFrame(const DemoFrame& read, const DemoFrame& written, const std::string& where) {
  EXPECT_EQ(read.formatVersion, written.formatVersion) << where;
  EXPECT_EQ(bitsOf(read.deltaSeconds), bitsOf(written.deltaSeconds)) << where;
  EXPECT_EQ(bitsOf(read.intent.cursor.x), bitsOf(written.intent.cursor.x)) << where;
  EXPECT_EQ(bitsOf(read.intent.cursor.y), bitsOf(written.intent.cursor.y)) << where;
  EXPECT_EQ(bitsOf(read.intent.stickWalk.x), bitsOf(written.intent.stickWalk.x)) << where;
  EXPECT_EQ(bitsOf(read.intent.stickWalk.y), bitsOf(written.intent.stickWalk.y)) << where;
  EXPECT_EQ(bitsOf(read.intent.stickLook.x), bitsOf(written.intent.stickLook.x)) << where;
  EXPECT_EQ(bitsOf(read.intent.stickLook.y), bitsOf(written.intent.stickLook.y)) << where;
  EXPECT_EQ(read.intent.padDrives, written.intent.padDrives) << where;
  ASSERT_EQ(read.intent.events.size(), written.intent.events.size()) << where;
  for (std::size_t i = 0; i < written.intent.events.size(); ++i) {
    const std::string event = where + ", action event " + std::to_string(i);
    EXPECT_EQ(read.intent.events[i].action, written.intent.events[i].action) << event;
    EXPECT_EQ(read.intent.events[i].change, written.intent.events[i].change) << event;
  }
  ASSERT_EQ(read.intent.wheelSteps.size(), written.intent.wheelSteps.size()) << where;
  for (std::size_t i = 0; i < written.intent.wheelSteps.size(); ++i) {
    EXPECT_EQ(bitsOf(read.intent.wheelSteps[i]), bitsOf(written.intent.wheelSteps[i]))
        << where << ", wheel step " << i;
  }
  ASSERT_EQ(read.events.size(), written.events.size()) << where;
  for (std::size_t i = 0; i < written.events.size(); ++i) {
    const InputEvent& a = read.events[i];
    const InputEvent& b = written.events[i];
    const std::string event = where + ", event " + std::to_string(i);
    EXPECT_EQ(a.kind, b.kind) << event;
    EXPECT_EQ(a.key, b.key) << event;
    EXPECT_EQ(a.scanCode, b.scanCode) << event;
    EXPECT_EQ(a.action, b.action) << event;
    EXPECT_EQ(a.modifiers, b.modifiers) << event;
    EXPECT_EQ(bitsOf(a.xOffset), bitsOf(b.xOffset)) << event;
    EXPECT_EQ(bitsOf(a.yOffset), bitsOf(b.yOffset)) << event;
  }
}

// Checks that `read` holds the very bits of `written`.
void expectSameDigest(const StateDigest& read, const StateDigest& written, const std::string& where) {
  ASSERT_EQ(read.bodies.size(), written.bodies.size()) << where;
  for (std::size_t body = 0; body < written.bodies.size(); ++body) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(bitsOf(read.bodies[body].position[axis]), bitsOf(written.bodies[body].position[axis]))
          << where << ", body " << body << " position " << axis;
      EXPECT_EQ(bitsOf(read.bodies[body].velocity[axis]), bitsOf(written.bodies[body].velocity[axis]))
          << where << ", body " << body << " velocity " << axis;
    }
  }
  EXPECT_EQ(read.playerHealth, written.playerHealth) << where;
  ASSERT_EQ(read.enemies.size(), written.enemies.size()) << where;
  for (std::size_t enemy = 0; enemy < written.enemies.size(); ++enemy) {
    EXPECT_EQ(read.enemies[enemy].health, written.enemies[enemy].health) << where << ", enemy " << enemy;
    EXPECT_EQ(read.enemies[enemy].alive, written.enemies[enemy].alive) << where << ", enemy " << enemy;
  }
  EXPECT_EQ(read.winPictureShown, written.winPictureShown) << where;
}

} // namespace

TEST(DemoFile, EveryFieldOfVersion1ReadsBackToTheBit) {
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "run.kdemo";
  const double subnormal = std::numeric_limits<double>::denorm_min();

  DemoHeader header = {};
  header.formatVersion = 1;
  header.gameVersion = std::string(demoLongestVersion, 'v');
  header.timeStep = TimeStepRule::fixed;
  header.fixedStepSeconds = 0.0166667f;
  header.seeds = {0xFFFFFFFFFFFFFFFFull, 0, 0x0123456789ABCDEFull};

  std::vector<DemoFrame> frames = {
      version1Frame(0.0166667f, -0.0, subnormal,
                    {keyEvent(87, 17, 1, 0), scrollEvent(-0.0, subnormal),
                     keyEvent(-1, INT_MIN, 2, 0x3F)}),
      // The smallest step above 0 and the longest frame are both frames.
      version1Frame(std::numeric_limits<float>::denorm_min(), DBL_MAX, -DBL_MAX, {}),
      version1Frame(demoLongestFrameSeconds, 640.5, 384.25,
                    {scrollEvent(-DBL_MAX, 0.1), keyEvent(INT_MAX, 0, 0, -1)}),
      version1Frame(0.5f, 1.0, 2.0, {}),
  };
  // The most events a frame may hold: more bytes than the reader takes at a time.
  for (std::uint32_t i = 0; i < demoMostEventsPerFrame; ++i) {
    const auto number = static_cast<std::int32_t>(i);
    frames[3].events.push_back(i % 2 ? scrollEvent(number, -number)
                                     : keyEvent(number, 7, number % 3, 1));
  }
  StateDigest afterThird = countingDigest(-0.0, true, false);
  afterThird.bodies[0].position = {-0.0, subnormal, 1e308};
  afterThird.bodies[0].velocity = {doubleOfBits(0x7FF8000000000123ull), -INFINITY, 0.1};
  afterThird.playerHealth = INT_MIN;
  afterThird.enemies[0].health = -5;
  const StateDigest afterFourth = countingDigest(1000.0, false, true);

  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  EXPECT_TRUE(writer.isOpen());
  for (std::size_t i = 0; i < 3; ++i) addFrame(writer, frames[i]);
  addDigest(writer, 3, afterThird);
  ASSERT_TRUE(writer.flush(error)) << error;
  addFrame(writer, frames[3]);
  addDigest(writer, 4, afterFourth);
  ASSERT_TRUE(writer.finish(4, error)) << error;
  EXPECT_FALSE(writer.isOpen());

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.opened) << reading.error;
  EXPECT_EQ(reading.header.formatVersion, 1u);
  EXPECT_EQ(reading.header.gameVersion, header.gameVersion);
  EXPECT_EQ(reading.header.timeStep, TimeStepRule::fixed);
  EXPECT_EQ(bitsOf(reading.header.fixedStepSeconds), bitsOf(0.0166667f));
  EXPECT_EQ(reading.header.seeds.damage, header.seeds.damage);
  EXPECT_EQ(reading.header.seeds.particles, header.seeds.particles);
  EXPECT_EQ(reading.header.seeds.scripts, header.seeds.scripts);
  EXPECT_TRUE(reading.ended) << reading.error;
  EXPECT_EQ(reading.framesRead, 4u);

  using Kind = DemoRecord::Kind;
  const std::vector<Kind> kinds = {Kind::frame, Kind::frame, Kind::frame, Kind::digest,
                                   Kind::frame, Kind::digest, Kind::end};
  ASSERT_EQ(reading.records.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(reading.records[i].kind, kinds[i]) << "record " << i;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    expectSameFrame(reading.records[i].frame, frames[i], "frame " + std::to_string(i + 1));
  }
  expectSameFrame(reading.records[4].frame, frames[3], "frame 4");
  EXPECT_EQ(reading.records[3].frameNumber, 3u);
  expectSameDigest(reading.records[3].digest, afterThird, "digest after frame 3");
  EXPECT_EQ(reading.records[5].frameNumber, 4u);
  expectSameDigest(reading.records[5].digest, afterFourth, "digest after frame 4");
  EXPECT_EQ(reading.records[6].frameNumber, 4u);
}

TEST(DemoFile, EveryFieldOfAnIntentReadsBackToTheBit) {
  for (const std::uint32_t formatVersion : {2u, 3u}) {
    SCOPED_TRACE("format version " + std::to_string(formatVersion));
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    const double subnormal = std::numeric_limits<double>::denorm_min();
    const float tiny = std::numeric_limits<float>::denorm_min();

    DemoHeader header = {};
    header.formatVersion = formatVersion;
    header.gameVersion = "2.0";
    header.levelName = "assets/levels/\xc3\xa9t\xc3\xa9 du pirate.json";
    header.levelSha256 = madeUpSha256(0xF0);
    header.seeds = {0xFFFFFFFFFFFFFFFFull, 0, 0x0123456789ABCDEFull};

    // Every action with every change, wheel steps of every kind, the sticks at their limits.
    PlayerIntent first = cursorAt(-0.0, subnormal);
    first.events = everyActionEvent();
    first.wheelSteps = {-0.0, subnormal, DBL_MAX, -DBL_MAX, 1.0, -3.5};
    first.stickWalk = {1.0f, -1.0f};
    first.stickLook = {demoLargestStickLook, -demoLargestStickLook};
    first.padDrives = true;
    PlayerIntent second = cursorAt(DBL_MAX, -DBL_MAX);
    second.stickWalk = {-0.0f, tiny};
    second.stickLook = {-0.0f, -tiny};
    // The most a frame may hold, action events and wheel steps together: more bytes than the
    // reader takes at a time.
    PlayerIntent third = cursorAt(640.5, 384.25);
    const std::vector<ActionEvent> all = everyActionEvent();
    for (std::uint32_t i = 0; i + 96 < demoMostEventsPerFrame; ++i) third.events.push_back(all[i % all.size()]);
    for (int i = 0; i < 96; ++i) third.wheelSteps.push_back(i % 2 ? i / 3.0 : -i * 1e300);
    third.stickWalk = {0.3f, -0.7f};
    third.stickLook = {0.01f, 0.02f};
    third.padDrives = true;
    PlayerIntent fourth = cursorAt(1.0, 2.0);
    fourth.wheelSteps.assign(demoMostEventsPerFrame, -1.0);
    const std::vector<DemoFrame> frames = {
        intentFrame(0.0166667f, first, formatVersion),
        // The smallest step above 0 and the longest frame are both frames.
        intentFrame(std::numeric_limits<float>::denorm_min(), second, formatVersion),
        intentFrame(demoLongestFrameSeconds, third, formatVersion),
        intentFrame(0.5f, fourth, formatVersion),
    };
    const StateDigest afterThird = countingDigest(-0.0, true, false);
    const StateDigest afterFourth = countingDigest(1000.0, false, true);

    DemoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
    for (std::size_t i = 0; i < 3; ++i) ASSERT_NO_THROW(addFrame(writer, frames[i])) << i;
    addDigest(writer, 3, afterThird);
    ASSERT_TRUE(writer.flush(error)) << error;
    ASSERT_NO_THROW(addFrame(writer, frames[3]));
    addDigest(writer, 4, afterFourth);
    ASSERT_TRUE(writer.finish(4, error)) << error;

    const Reading reading = readDemo(path);
    ASSERT_TRUE(reading.opened) << reading.error;
    EXPECT_EQ(reading.header.formatVersion, formatVersion);
    // Version 2 names no level; version 3 the one recorded on.
    EXPECT_EQ(reading.header.hasLevel, formatVersion == 3);
    EXPECT_EQ(reading.header.levelName, formatVersion == 3 ? header.levelName : "");
    const std::array<std::uint8_t, 32> noSha256 = {};
    EXPECT_EQ(reading.header.levelSha256, formatVersion == 3 ? header.levelSha256 : noSha256);
    EXPECT_EQ(reading.header.gameVersion, header.gameVersion);
    EXPECT_EQ(reading.header.seeds.damage, header.seeds.damage);
    EXPECT_EQ(reading.header.seeds.scripts, header.seeds.scripts);
    EXPECT_TRUE(reading.ended) << reading.error;
    EXPECT_EQ(reading.framesRead, 4u);

    using Kind = DemoRecord::Kind;
    const std::vector<Kind> kinds = {Kind::frame, Kind::frame, Kind::frame, Kind::digest,
                                     Kind::frame, Kind::digest, Kind::end};
    ASSERT_EQ(reading.records.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      EXPECT_EQ(reading.records[i].kind, kinds[i]) << "record " << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      expectSameFrame(reading.records[i].frame, frames[i], "frame " + std::to_string(i + 1));
      EXPECT_TRUE(reading.records[i].frame.events.empty()) << "frame " << i + 1;
    }
    expectSameFrame(reading.records[4].frame, frames[3], "frame 4");
    expectSameDigest(reading.records[3].digest, afterThird, "digest after frame 3");
    expectSameDigest(reading.records[5].digest, afterFourth, "digest after frame 4");
    // The first frame's record, byte by byte as the README lists it.
    const Bytes bytes = fileBytes(path);
    const std::size_t at = headerBytes(header.gameVersion, formatVersion, header.levelName);
    ASSERT_GT(bytes.size(), at + firstActionAt + 2 * all.size() + 4);
    EXPECT_EQ(bytes[at], 'F');
    EXPECT_EQ(bytes[at + padDrivesAt], 1);
    EXPECT_EQ(bytes[at + actionCountAt], all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(bytes[at + firstActionAt + 2 * i], i / 3) << "event " << i;
      EXPECT_EQ(bytes[at + firstActionAt + 2 * i + 1], i % 3) << "event " << i;
    }
    EXPECT_EQ(bytes[at + firstActionAt + 2 * all.size()], first.wheelSteps.size());
  }
}

// Version 3's digest holds as many bodies and enemies as the level has, each to the bit: none,
// a level of several enemies (dead and alive, health below zero), and the most a digest may hold.
TEST(DemoFile, Version3DigestOfAnyLevelReadsBackToTheBit) {
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "level.kdemo";
  const double subnormal = std::numeric_limits<double>::denorm_min();
  StateDigest several = levelDigest(-0.0, 4, 3, false);
  several.bodies[2].position = {-0.0, subnormal, -DBL_MAX};
  several.bodies[5].velocity = {doubleOfBits(0x7FF8000000000123ull), INFINITY, -INFINITY};
  several.enemies[3] = {INT_MIN, true};
  several.enemies[0] = {INT_MAX, false};
  several.playerHealth = -1;
  const std::vector<StateDigest> digests = {
      StateDigest{},
      several,
      levelDigest(1.0, demoMostEnemies, demoMostProps, true),
      levelDigest(2.0, 0, 0, true),
  };

  DemoHeader header = {};
  header.gameVersion = "3.0";
  header.levelName = "assets/levels/harbour.json";
  header.levelSha256 = madeUpSha256(0x3C);
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  for (std::uint32_t number = 1; number <= digests.size(); ++number) {
    addFrame(writer, intentFrame(0.5f, cursorAt(number, number)));
    addDigest(writer, number, digests[number - 1]);
  }
  ASSERT_TRUE(writer.finish(static_cast<std::uint32_t>(digests.size()), error)) << error;

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.ended) << reading.error;
  EXPECT_EQ(reading.header.formatVersion, 3u);
  EXPECT_TRUE(reading.header.hasLevel);
  EXPECT_EQ(reading.header.levelName, header.levelName);
  EXPECT_EQ(reading.header.levelSha256, header.levelSha256);
  ASSERT_EQ(reading.records.size(), 2 * digests.size() + 1);
  for (std::size_t i = 0; i < digests.size(); ++i) {
    const DemoRecord& record = reading.records[2 * i + 1];
    ASSERT_EQ(record.kind, DemoRecord::Kind::digest) << i;
    EXPECT_EQ(record.frameNumber, i + 1);
    expectSameDigest(record.digest, digests[i], "digest " + std::to_string(i));
  }
  // The second digest byte by byte as the README lists it: the frame number, the bodies' count,
  // the bodies, the enemies' count, each enemy's health and life, the player's health and the
  // win picture.
  const Bytes bytes = fileBytes(path);
  const std::size_t firstFrame = headerBytes(header.gameVersion, 3, header.levelName);
  const std::size_t frameBytes = firstActionAt + 4; // no action event, no wheel step
  const std::size_t emptyDigest = 1 + 4 + 4 + 4 + 4 + 1;
  const std::size_t at = firstFrame + frameBytes + emptyDigest + frameBytes;
  const std::size_t enemiesAt = at + digestFirstBodyAt + several.bodies.size() * digestBodyBytes;
  ASSERT_GT(bytes.size(), enemiesAt + 4 + 4 * digestEnemyBytes + 5);
  EXPECT_EQ(bytes[at], 'D');
  EXPECT_EQ(bytes[at + countAt], 2);
  EXPECT_EQ(bytes[at + digestBodyCountAt], several.bodies.size());
  EXPECT_EQ(bytes[enemiesAt], 4);
  EXPECT_EQ(bytes[enemiesAt + 4 + 3], 0x7F);                            // enemy 1's health, INT_MAX
  EXPECT_EQ(bytes[enemiesAt + 4 + 4], 0);                               // enemy 1 is dead
  EXPECT_EQ(bytes[enemiesAt + 4 + 3 * digestEnemyBytes + 3], 0x80);     // enemy 4's health, INT_MIN
  EXPECT_EQ(bytes[enemiesAt + 4 + 3 * digestEnemyBytes + 4], 1);        // enemy 4 lives
  EXPECT_EQ(bytes[enemiesAt + 4 + 4 * digestEnemyBytes], 0xFF);         // the player's health, -1
  EXPECT_EQ(bytes[enemiesAt + 4 + 4 * digestEnemyBytes + 4], 0);        // no win picture
}

// A replay that went its own way names the first thing that differs, as a player reads it.
TEST(StateDigestDifference, NamesTheFirstFieldThatDiffersWithBothValues) {
  struct Case {
    const char* name;
    std::function<void(StateDigest& recorded, StateDigest& replayed)> change;
    std::optional<std::string> said;
  };
  // Named as the game names its bodies: the player, two enemies, a crate, the sword.
  const auto named = [](StateDigest digest) {
    const char* names[] = {"the player", "the pirate", "the parrot", "the crate", "the sword"};
    for (std::size_t i = 0; i < digest.bodies.size(); ++i) digest.bodies[i].name = names[i];
    return digest;
  };
  const StateDigest twoEnemies = named(levelDigest(1.0, 2, 1, false));
  const Case cases[] = {
      {"the same", [](StateDigest&, StateDigest&) {}, std::nullopt},
      {"the same NaN, and names that differ",
       [](StateDigest& a, StateDigest& b) {
         a.bodies[1].velocity[0] = b.bodies[1].velocity[0] = doubleOfBits(0x7FF8000000000001ull);
         a.bodies[0].name = "someone else";
       },
       std::nullopt},
      {"a body more replayed",
       [](StateDigest&, StateDigest& b) { b.bodies.push_back(b.bodies.back()); },
       "the recorded digest holds 5 bodies, the replayed 6"},
      {"one body recorded, and the player's health differs too",
       [](StateDigest& a, StateDigest& b) {
         a.bodies.resize(1);
         b.playerHealth = 3;
       },
       "the recorded digest holds 1 body, the replayed 5"},
      {"an enemy fewer replayed, and its body too",
       [](StateDigest& a, StateDigest& b) {
         a.bodies.pop_back();
         b.bodies.pop_back();
         b.enemies.pop_back();
       },
       "the recorded digest holds 2 enemies, the replayed 1"},
      {"the second enemy's position, named as replayed",
       [](StateDigest& a, StateDigest& b) {
         a.bodies[2].name = "what the recording called it";
         b.bodies[2].position[2] = 3.5;
         a.enemies[1].health = 99; // after the bodies
       },
       "the parrot's position: recorded (13, 14, 15), replayed (13, 14, 3.5)"},
      {"-0 is not 0",
       [](StateDigest&, StateDigest& b) { b.bodies[4].velocity = {-0.0, 0.0, 0.0}; },
       "the sword's velocity: recorded (28, 29, 30), replayed (-0, 0, 0)"},
      {"the player's health before the enemies",
       [](StateDigest&, StateDigest& b) {
         b.playerHealth = 74;
         b.enemies[0].health = 0;
       },
       "the player's health: recorded 75, replayed 74"},
      {"the second enemy's health",
       [](StateDigest&, StateDigest& b) { b.enemies[1].health = 4; },
       "enemy 2's health: recorded 5, replayed 4"},
      {"the first enemy's life",
       [](StateDigest&, StateDigest& b) { b.enemies[0].alive = false; },
       "whether enemy 1 lives: recorded yes, replayed no"},
      {"the one enemy's health",
       [](StateDigest& a, StateDigest& b) {
         a.enemies.pop_back();
         b.enemies.pop_back();
         b.enemies[0].health = -20;
       },
       "the enemy's health: recorded -5, replayed -20"},
      {"the one enemy's life",
       [](StateDigest& a, StateDigest& b) {
         a.enemies = {{0, false}};
         b.enemies = {{0, true}};
       },
       "whether the enemy lives: recorded no, replayed yes"},
      {"the win picture",
       [](StateDigest&, StateDigest& b) { b.winPictureShown = true; },
       "whether the win picture shows: recorded no, replayed yes"},
      {"a body with no name",
       [](StateDigest&, StateDigest& b) {
         b.bodies[3].name.clear();
         b.bodies[3].position[0] = 0.25;
       },
       "body 4's position: recorded (19, 20, 21), replayed (0.25, 20, 21)"},
  };
  for (const Case& c : cases) {
    StateDigest recorded = twoEnemies;
    StateDigest replayed = twoEnemies;
    c.change(recorded, replayed);
    EXPECT_EQ(firstDifference(recorded, replayed), c.said) << c.name;
  }
}

// A demo replays only on the level it was recorded on, with the same bytes; one of the versions
// before names no level and replays on the shipped level alone. The reason names both levels.
TEST(DemoFile, LevelFaultNamesTheLevelRecordedOnAndTheOnePlayed) {
  const auto sha = madeUpSha256(0xAB);
  const auto other = madeUpSha256(0xCD);
  const std::string shaText = "abb2b9c0c7ced5dce3eaf1f8ff060d141b222930373e454c535a61686f767d84";
  const std::string otherText = "cdd4dbe2e9f0f7fe050c131a21282f363d444b525960676e757c838a91989fa6";
  DemoHeader recorded = {};
  recorded.hasLevel = true;
  recorded.levelName = "assets/levels/a.json";
  recorded.levelSha256 = sha;
  DemoHeader old = {};
  old.formatVersion = 2;
  struct Case {
    const char* name;
    const DemoHeader& header;
    std::string playing;
    std::array<std::uint8_t, 32> playingSha256;
    std::string fault;
  };
  const Case cases[] = {
      {"the same level", recorded, "assets/levels/a.json", sha, ""},
      {"another level", recorded, "assets/levels/b.json", other,
       "it was recorded on level \"assets/levels/a.json\" (sha256 " + shaText +
           "), not on \"assets/levels/b.json\" (sha256 " + otherText + ")"},
      {"another level with the same bytes", recorded, "levels/a.json", sha,
       "it was recorded on level \"assets/levels/a.json\" (sha256 " + shaText +
           "), not on \"levels/a.json\" (sha256 " + shaText + ")"},
      {"the level changed since", recorded, "assets/levels/a.json", other,
       "it was recorded on level \"assets/levels/a.json\" (sha256 " + shaText +
           "), which has changed since (sha256 " + otherText + ")"},
      {"an older demo on the shipped level", old, demoShippedLevel, other, ""},
      {"an older demo on another level", old, "assets/levels/a.json", sha,
       "it was recorded on the shipped level assets/levels/pirate-ship.json, not on "
       "\"assets/levels/a.json\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(demoLevelFault(c.header, c.playing, c.playingSha256), c.fault) << c.name;
  }
}

// The writer never writes a frame the reader would refuse: it says why, appends nothing, and the
// recording goes on with the next frame.
TEST(DemoFile, WriterRefusesAFrameNoDemoMayHoldAndWritesTheNext) {
  struct Case {
    const char* name;
    float deltaSeconds;
    std::function<void(PlayerIntent&)> change;
    const char* word;
  };
  const auto none = [](PlayerIntent&) {};
  const Case cases[] = {
      {"a frame of 0 s", 0.0f, none, "frame 2 lasts"},
      {"a frame of negative time", -0.5f, none, "frame 2 lasts"},
      {"a frame of NaN s", NAN, none, "frame 2 lasts"},
      {"a frame over an hour", std::nextafter(demoLongestFrameSeconds, INFINITY), none, "frame 2 lasts"},
      {"a cursor at infinity", 0.5f, [](PlayerIntent& i) { i.cursor.x = INFINITY; }, "frame 2's cursor"},
      {"a walk over 1", 0.5f, [](PlayerIntent& i) { i.stickWalk.y = 1.5f; }, "frame 2's pad walk"},
      {"a walk of NaN", 0.5f, [](PlayerIntent& i) { i.stickWalk.x = NAN; }, "frame 2's pad walk"},
      {"a look over the largest", 0.5f,
       [](PlayerIntent& i) { i.stickLook.x = -std::nextafter(demoLargestStickLook, INFINITY); },
       "frame 2's pad look"},
      {"a look of infinity", 0.5f, [](PlayerIntent& i) { i.stickLook.y = INFINITY; }, "frame 2's pad look"},
      {"one action event over the limit", 0.5f,
       [](PlayerIntent& i) { i.events.assign(demoMostEventsPerFrame + 1, {Action::jump, Change::pressed}); },
       "frame 2 counts 4097 action events"},
      {"one wheel step over the limit with the action events", 0.5f,
       [](PlayerIntent& i) {
         i.events.assign(4000, {Action::jump, Change::pressed});
         i.wheelSteps.assign(demoMostEventsPerFrame - 4000 + 1, 1.0);
       },
       "frame 2 counts 97 wheel steps besides its 4000 action events"},
      {"an action that is none", 0.5f,
       [](PlayerIntent& i) {
         i.events = {{Action::jump, Change::pressed}, {static_cast<Action>(actionCount), Change::pressed}};
       },
       "frame 2 holds action 20"},
      {"a change that is none", 0.5f,
       [](PlayerIntent& i) { i.events = {{Action::run, static_cast<Change>(3)}}; },
       "frame 2 holds an action change 3"},
      {"a wheel step of NaN", 0.5f, [](PlayerIntent& i) { i.wheelSteps = {1.0, NAN}; },
       "frame 2 holds a wheel step"},
  };
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    DemoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path.string(), {}, error)) << c.name << ": " << error;
    ASSERT_TRUE(writer.addFrame(0.5f, cursorAt(1.0, 1.0), error)) << c.name << ": " << error;
    PlayerIntent bad = cursorAt(2.0, 2.0);
    c.change(bad);
    EXPECT_FALSE(writer.addFrame(c.deltaSeconds, bad, error)) << c.name;
    EXPECT_NE(error.find(c.word), std::string::npos)
        << c.name << ": '" << error << "' does not say " << c.word;
    ASSERT_TRUE(writer.addFrame(0.5f, cursorAt(3.0, 3.0), error)) << c.name << ": " << error;
    ASSERT_TRUE(writer.finish(2, error)) << c.name << ": " << error;
    const Reading reading = readDemo(path);
    EXPECT_TRUE(reading.ended) << c.name << ": " << reading.error;
    ASSERT_EQ(reading.records.size(), 3u) << c.name;
    EXPECT_EQ(reading.records[1].frame.intent.cursor.x, 3.0) << c.name;
  }
}

// The game records version 2; version 1's frames are written only for tests of reading the
// demos older games wrote, and only under a header that says version 1.
TEST(DemoFile, WriterWritesTheFramesOfItsHeadersVersionOnly) {
  const ScratchFolder scratch;
  DemoWriter writer;
  std::string error;
  DemoHeader header = {};
  EXPECT_EQ(header.formatVersion, demoFormatVersion);
  EXPECT_EQ(demoFormatVersion, 3u);
  for (const std::uint32_t unknown : {0u, 4u}) {
    header.formatVersion = unknown;
    const fs::path path = scratch.path / ("v" + std::to_string(unknown) + ".kdemo");
    EXPECT_FALSE(writer.open(path.string(), header, error));
    EXPECT_NE(error.find("not " + std::to_string(unknown)), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path));
  }

  const DemoFrame raw = version1Frame(0.5f, 1.0, 2.0, {keyEvent(87, 17, 1, 0)});
  for (const std::uint32_t version : {1u, 2u, 3u}) {
    const fs::path path = scratch.path / ("v" + std::to_string(version) + ".kdemo");
    header.formatVersion = version;
    ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
    // The other version's frame is refused, and nothing of it is written.
    if (version == 1) {
      EXPECT_FALSE(writer.addFrame(0.5f, cursorAt(1.0, 2.0), error));
      EXPECT_NE(error.find("format version 1"), std::string::npos) << error;
      EXPECT_TRUE(writer.addVersion1Frame(raw, error)) << error;
    } else {
      EXPECT_FALSE(writer.addVersion1Frame(raw, error));
      EXPECT_NE(error.find("format version " + std::to_string(version)), std::string::npos) << error;
      EXPECT_TRUE(writer.addFrame(0.5f, cursorAt(1.0, 2.0), error)) << error;
    }
    ASSERT_TRUE(writer.finish(1, error)) << error;
    const Reading reading = readDemo(path);
    EXPECT_TRUE(reading.ended) << version << ": " << reading.error;
    EXPECT_EQ(reading.header.formatVersion, version);
    ASSERT_EQ(reading.records.size(), 2u) << version;
    EXPECT_EQ(reading.records[0].frame.formatVersion, version);
    EXPECT_EQ(reading.records[0].frame.intent.cursor.y, 2.0) << version;
    EXPECT_EQ(reading.records[0].frame.events.size(), version == 1 ? 1u : 0u);
  }
}

// A digest goes into a demo only when the header's version can hold it, and a level name only
// when a replay's line may show it: the writer says why it refuses, appends nothing, and the
// recording goes on.
TEST(DemoFile, WriterRefusesADigestOrALevelItsVersionCannotHold) {
  struct Case {
    const char* name;
    std::uint32_t formatVersion;
    StateDigest digest;
    const char* word;
  };
  const Case cases[] = {
      {"five bodies in version 2", 2, levelDigest(1.0, 1, 2, false), "not 5 and 1"},
      {"two enemies in version 2", 2, levelDigest(1.0, 2, 0, false), "not 4 and 2"},
      {"no body in version 1", 1, StateDigest{}, "four bodies and one enemy, not 0 and 0"},
      {"one body over the most in version 3", 3,
       levelDigest(1.0, demoMostEnemies, demoMostProps + 1, false), "1283 bodies and 256 enemies"},
      {"one enemy over the most in version 3", 3, levelDigest(1.0, demoMostEnemies + 1, 0, false),
       "(at most 1282 and 256)"},
  };
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    DemoHeader header = {};
    header.formatVersion = c.formatVersion;
    DemoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path.string(), header, error)) << c.name << ": " << error;
    addFrame(writer, c.formatVersion == 1 ? version1Frame(0.5f, 1.0, 1.0, {})
                                          : intentFrame(0.5f, cursorAt(1.0, 1.0), c.formatVersion));
    EXPECT_FALSE(writer.addDigest(1, c.digest, error)) << c.name;
    EXPECT_NE(error.find(c.word), std::string::npos) << c.name << ": '" << error << "' does not say "
                                                     << c.word;
    const StateDigest fits = c.formatVersion == 3 ? levelDigest(2.0, 2, 1, true) : countingDigest(2.0, true, true);
    ASSERT_NO_THROW(addDigest(writer, 1, fits)) << c.name;
    ASSERT_TRUE(writer.finish(1, error)) << c.name << ": " << error;
    const Reading reading = readDemo(path);
    EXPECT_TRUE(reading.ended) << c.name << ": " << reading.error;
    ASSERT_EQ(reading.records.size(), 3u) << c.name;
    expectSameDigest(reading.records[1].digest, fits, c.name);
  }

  const std::vector<std::pair<std::string, const char*>> badNames = {
      {std::string(demoLongestLevelName + 1, 'a'), "the level name has 4097 bytes (at most 4096)"},
      {"assets/levels/a\nINFO: REPLAY: Played demo.json", "the level name holds a control character"},
      {std::string("assets/levels/\0.json", 20), "control character"},
      {"assets/levels/\x1b[31mred.json", "control character"},
      {"assets/levels/\x7f.json", "control character"},
  };
  for (const auto& [name, word] : badNames) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    DemoHeader header = {};
    header.levelName = name;
    DemoWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(path.string(), header, error)) << word;
    EXPECT_NE(error.find(word), std::string::npos) << "'" << error << "' does not say " << word;
    EXPECT_FALSE(fs::exists(path)) << word;
    // A version-2 header holds no level: the name is not written, so nothing is refused.
    header.formatVersion = 2;
    EXPECT_TRUE(writer.open(path.string(), header, error)) << word << ": " << error;
    writer.abandon();
  }
  // The longest name a header may carry is written and read back whole.
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "long-name.kdemo";
  DemoHeader header = {};
  header.levelName = std::string(demoLongestLevelName, 'x');
  header.levelSha256 = madeUpSha256(1);
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  ASSERT_TRUE(writer.finish(0, error)) << error;
  const Reading reading = readDemo(path);
  EXPECT_TRUE(reading.ended) << reading.error;
  EXPECT_EQ(reading.header.levelName, header.levelName);
  EXPECT_EQ(reading.header.levelSha256, header.levelSha256);
}

TEST(DemoFile, ClockDemoWithNoFrameReadsItsEndAtOnce) {
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "empty-run.kdemo";
  DemoHeader header = {};
  header.gameVersion = "";
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  ASSERT_TRUE(writer.finish(0, error)) << error;

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.opened) << reading.error;
  EXPECT_EQ(reading.header.gameVersion, "");
  EXPECT_EQ(reading.header.timeStep, TimeStepRule::clock);
  ASSERT_EQ(reading.records.size(), 1u);
  EXPECT_EQ(reading.records[0].kind, DemoRecord::Kind::end);
  EXPECT_EQ(reading.records[0].frameNumber, 0u);
  EXPECT_TRUE(reading.ended);
}

TEST(DemoFile, AbandonedRecordingReadsEveryFlushedFrameThenNamesTheMissingEnd) {
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "stopped.kdemo";
  DemoHeader header = {};
  header.gameVersion = "1.0";
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  for (int frame = 1; frame <= 3; ++frame) {
    PlayerIntent intent = cursorAt(1.0 * frame, 2.0 * frame);
    intent.events = {{Action::jump, Change::pressed}};
    ASSERT_TRUE(writer.addFrame(0.02f, intent, error)) << error;
    ASSERT_TRUE(writer.flush(error)) << error;
  }
  // A frame that was never flushed is not in the file.
  ASSERT_TRUE(writer.addFrame(0.02f, cursorAt(4.0, 8.0), error)) << error;
  writer.abandon();
  EXPECT_FALSE(writer.isOpen());

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.opened) << reading.error;
  EXPECT_FALSE(reading.ended);
  ASSERT_EQ(reading.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bitsOf(reading.records[i].frame.intent.cursor.x), bitsOf(1.0 * static_cast<double>(i + 1)));
  }
  EXPECT_EQ(reading.framesRead, 3u);
  EXPECT_NE(reading.error.find("after frame 3 without its end record"), std::string::npos)
      << reading.error;
}

TEST(DemoFile, WriterRefusesWhatItCannotWriteWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> place; // the path to write, made in the scratch folder
    std::string gameVersion;
    const char* word;
  };
  const Case cases[] = {
      {"a folder that does not exist",
       [](const fs::path& folder) { return folder / "none" / "a.kdemo"; },
       "1.0", "No such file"},
      {"a folder in the file's place",
       [](const fs::path& folder) {
         fs::create_directory(folder / "a.kdemo");
         return folder / "a.kdemo";
       },
       "1.0", "directory"},
      // Opening a pipe for writing waits for a reader unless it is refused at once.
      {"a pipe nobody reads",
       [](const fs::path& folder) {
         if (mkfifo((folder / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return folder / "pipe";
       },
       "1.0", "No such device"},
      {"a game version longer than a header may carry",
       [](const fs::path& folder) { return folder / "long.kdemo"; },
       std::string(demoLongestVersion + 1, 'v'), "65 characters"},
  };
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    const fs::path path = c.place(scratch.path);
    DemoHeader header = {};
    header.gameVersion = c.gameVersion;
    DemoWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(path.string(), header, error)) << c.name;
    EXPECT_FALSE(writer.isOpen()) << c.name;
    EXPECT_NE(error.find(c.word), std::string::npos) << c.name << ": " << error;
  }
  // A refused version leaves no file behind.
  const ScratchFolder scratch;
  DemoHeader header = {};
  header.gameVersion = std::string(300, 'v');
  DemoWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open((scratch.path / "long.kdemo").string(), header, error));
  EXPECT_FALSE(fs::exists(scratch.path / "long.kdemo"));
}

TEST(DemoFile, FileThatIsNoDemoIsRefusedAtOpenWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> place; // the path to read, made in the scratch folder
    const char* word;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& folder) { return folder / "none.kdemo"; }, "No such file"},
      {"empty",
       [](const fs::path& folder) {
         writeFile(folder / "empty.kdemo", {});
         return folder / "empty.kdemo";
       },
       "empty"},
      {"a folder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "run.kdemo");
         return folder / "run.kdemo";
       },
       "directory"},
      // Opening a pipe for reading waits for a writer unless it is refused at once.
      {"a pipe nobody writes",
       [](const fs::path& folder) {
         if (mkfifo((folder / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return folder / "pipe";
       },
       "regular file"},
      {"a device that never ends",
       [](const fs::path&) { return fs::path("/dev/zero"); },
       "regular file"},
      {"text",
       [](const fs::path& folder) {
         std::ofstream(folder / "notes.kdemo") << "KEL demo notes: none yet\n";
         return folder / "notes.kdemo";
       },
       "KELDEMO"},
  };
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    const Reading reading = readDemo(c.place(scratch.path));
    EXPECT_FALSE(reading.opened) << c.name;
    EXPECT_NE(reading.error.find(c.word), std::string::npos) << c.name << ": " << reading.error;
  }
}

// The demo is read once: the replay gets the header and records read, whatever takes the file's
// place right after the read, and a FIFO renamed over it is never opened.
TEST(DemoFile, ReplaysTheBytesItReadWhateverTakesTheFilesPlaceAfterIt) {
  for (const Swap swap : {Swap::otherBytes, Swap::fifo}) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    const fs::path otherPath = scratch.path / "other.kdemo";
    writeSmallDemo(path);
    std::mt19937 random(7);
    writeLongDemo(otherPath, 5, random);
    const Bytes other = fileBytes(otherPath);
    const SwapAfterRead swapper(path.string(), swap, std::string(other.begin(), other.end()));
    const Reading reading = readDemo(path);
    EXPECT_EQ(swapper.swaps(), 1) << swapName(swap);
    ASSERT_TRUE(reading.opened) << swapName(swap) << ": " << reading.error;
    EXPECT_EQ(reading.header.gameVersion, smallDemoVersion) << swapName(swap);
    EXPECT_EQ(reading.header.seeds.scripts, 3u) << swapName(swap);
    EXPECT_TRUE(reading.ended) << swapName(swap) << ": " << reading.error;
    EXPECT_EQ(reading.framesRead, 2u) << swapName(swap);
  }
}

// A recording for a regular file is written beside it, and takes its place only once it holds a
// frame: a run that ends before (a start-up that fails) leaves the player's old demo as it was,
// and nothing beside it.
TEST(DemoFile, RecordingTakesThePlaceOfTheOldDemoOnceItHoldsAFrame) {
  struct Case {
    const char* name;
    std::function<void(DemoWriter&)> end; // what happens to the recording after its header
    bool replaced;                        // the new demo is in the old one's place
    std::uint32_t frames;                 // then, the frames it holds
  };
  const Case cases[] = {
      {"abandoned after its header", [](DemoWriter& writer) { writer.abandon(); }, false, 0},
      {"dropped after its header", [](DemoWriter&) {}, false, 0},
      {"one frame flushed, then abandoned",
       [](DemoWriter& writer) {
         std::string error;
         if (!writer.addFrame(0.5f, cursorAt(1.0, 2.0), error)) throw std::runtime_error(error);
         if (!writer.flush(error)) throw std::runtime_error(error);
         writer.abandon();
       },
       true, 1},
      {"finished without a frame",
       [](DemoWriter& writer) {
         std::string error;
         if (!writer.finish(0, error)) throw std::runtime_error(error);
       },
       true, 0},
  };
  const std::string oldDemo = "the player's old demo";
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "run.kdemo";
    std::ofstream(path) << oldDemo;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
      DemoHeader header = {};
      header.gameVersion = "new";
      DemoWriter writer;
      std::string error;
      ASSERT_TRUE(writer.open(path.string(), header, error)) << c.name << ": " << error;
      // Until a frame is in it, the new demo is beside the old one, which is untouched.
      const Bytes before = fileBytes(path);
      EXPECT_EQ(std::string(before.begin(), before.end()), oldDemo) << c.name;
      EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2)
          << c.name;
      c.end(writer);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1)
        << c.name << ": the file written beside is left";
    const Bytes after = fileBytes(path);
    if (!c.replaced) {
      EXPECT_EQ(std::string(after.begin(), after.end()), oldDemo) << c.name;
      continue;
    }
    const Reading reading = readDemo(path);
    ASSERT_TRUE(reading.opened) << c.name << ": " << reading.error;
    EXPECT_EQ(reading.header.gameVersion, "new") << c.name;
    EXPECT_EQ(reading.framesRead, c.frames) << c.name;
    // The new demo keeps the old one's permissions.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
  }
}

// Where the demo goes is fixed when the recording starts: the game enters its data folder after
// that, and a link keeps its link while the file it leads to is replaced.
TEST(DemoFile, RecordingGoesWhereItsPathLedWhenItStarted) {
  const ScratchFolder scratch;
  const fs::path previous = fs::current_path();
  fs::create_directory(scratch.path / "elsewhere");
  fs::create_directory(scratch.path / "demos");
  std::ofstream(scratch.path / "demos" / "target.kdemo") << "old";
  fs::create_symlink(scratch.path / "demos" / "target.kdemo", scratch.path / "link.kdemo");
  fs::current_path(scratch.path);
  for (const char* name : {"relative.kdemo", "link.kdemo"}) {
    DemoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(name, {}, error)) << name << ": " << error;
    fs::current_path(scratch.path / "elsewhere");
    EXPECT_TRUE(writer.addFrame(0.5f, cursorAt(1.0, 2.0), error)) << name << ": " << error;
    EXPECT_TRUE(writer.finish(1, error)) << name << ": " << error;
    fs::current_path(scratch.path);
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_empty(scratch.path / "elsewhere"));
  EXPECT_TRUE(readDemo(scratch.path / "relative.kdemo").ended);
  EXPECT_TRUE(fs::is_symlink(scratch.path / "link.kdemo"));
  EXPECT_TRUE(readDemo(scratch.path / "demos" / "target.kdemo").ended);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path / "demos"), fs::directory_iterator()),
            1);
}

// A FIFO (or a device, or standard output) is no file to put in place: the demo goes straight
// into it, as the reader at its other end expects.
TEST(DemoFile, PipeIsWrittenStraightIntoAndAReaderThatGoesAwayFailsTheWrite) {
  const ScratchFolder scratch;
  const fs::path fifo = scratch.path / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DemoHeader header = {};
  header.gameVersion = smallDemoVersion;
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(fifo.string(), header, error)) << error;
  char magic[sizeof(demoMagic)] = {};
  ASSERT_EQ(::read(reader, magic, sizeof magic), static_cast<ssize_t>(sizeof magic));
  EXPECT_EQ(std::memcmp(magic, demoMagic, sizeof magic), 0);
  EXPECT_TRUE(fs::is_fifo(fifo));
  // The game ignores SIGPIPE, so that the write fails with EPIPE instead of ending it.
  const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
  ::close(reader);
  ASSERT_TRUE(writer.addFrame(0.5f, cursorAt(1.0, 2.0), error)) << error;
  EXPECT_FALSE(writer.flush(error));
  EXPECT_EQ(error, "Broken pipe");
  std::signal(SIGPIPE, previousHandler);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

namespace {

// A demo damaged in one way, and what the reader says of it.
struct DamageCase {
  const char* name;
  std::function<void(Bytes&, const Layout&)> damage;
  const char* word;
  bool refusedAtOpen;
  std::uint32_t framesRead; // whole frames read before the fault, when the header is good
};

// Damages the small demo of the format version in each case's way, and checks that the reader
// refuses it naming the fault after the whole frames before it, never running away.
void expectEachDamageRefused(std::uint32_t formatVersion, const std::vector<DamageCase>& cases) {
  const ScratchFolder scratch;
  const fs::path good = scratch.path / "good.kdemo";
  const Layout layout = writeSmallDemo(good, formatVersion);
  const Bytes original = fileBytes(good);
  ASSERT_EQ(original.size(), layout.size);
  const Reading intact = readDemo(good);
  ASSERT_TRUE(intact.ended) << intact.error;
  ASSERT_EQ(intact.header.formatVersion, formatVersion);

  const fs::path damaged = scratch.path / "damaged.kdemo";
  for (const DamageCase& c : cases) {
    Bytes bytes = original;
    c.damage(bytes, layout);
    writeFile(damaged, bytes);
    const Reading reading = readDemo(damaged);
    EXPECT_FALSE(reading.ended) << c.name;
    EXPECT_FALSE(reading.ranAway) << c.name;
    EXPECT_EQ(reading.opened, !c.refusedAtOpen) << c.name << ": " << reading.error;
    if (reading.opened) {
      EXPECT_EQ(reading.framesRead, c.framesRead) << c.name;
    }
    EXPECT_NE(reading.error.find(c.word), std::string::npos)
        << c.name << ": '" << reading.error << "' does not say " << c.word;
  }
}

// Damage that both format versions refuse alike: the time step and the cursor stand at the same
// places in their frames, and a record of no kind ends either.
std::vector<DamageCase> withDamageOfEitherVersion(std::vector<DamageCase> cases) {
  const std::vector<DamageCase> shared = {
      {"frame of 0 s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, 0.0f); },
       "frame 1 lasts", false, 0},
      {"frame of NaN s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, NAN); },
       "frame 1 lasts", false, 0},
      {"frame just over an hour",
       [](Bytes& b, const Layout& l) {
         putFloatAt(b, l.secondFrame + frameDeltaAt, std::nextafter(demoLongestFrameSeconds, INFINITY));
       },
       "frame 2 lasts", false, 1},
      {"cursor x is NaN",
       [](Bytes& b, const Layout& l) { putDoubleAt(b, l.firstFrame + frameCursorXAt, NAN); },
       "frame 1's cursor", false, 0},
      {"cursor y is infinite",
       [](Bytes& b, const Layout& l) { putDoubleAt(b, l.secondFrame + frameCursorYAt, -INFINITY); },
       "frame 2's cursor", false, 1},
      {"record of kind 'Z'",
       [](Bytes& b, const Layout& l) { b[l.secondFrame] = 'Z'; },
       "after frame 1 comes a record of kind 90", false, 1},
  };
  cases.insert(cases.end(), shared.begin(), shared.end());
  return cases;
}

} // namespace

TEST(DemoFile, DamagedDemoIsRefusedNamingTheFault) {
  const std::size_t ruleAt = headerVersionTextAt + smallDemoVersion.size();
  const std::vector<DamageCase> cases = {
      {"wrong magic",
       [](Bytes& b, const Layout&) { b[0] = 'k'; },
       "KELDEMO", true, 0},
      {"half the magic",
       [](Bytes& b, const Layout&) { b.resize(4); },
       "KELDEMO", true, 0},
      {"format version 4",
       [](Bytes& b, const Layout&) { put32At(b, headerVersionAt, 4); },
       "format version is 4; this game reads versions 1 to 3", true, 0},
      {"format version 0",
       [](Bytes& b, const Layout&) { put32At(b, headerVersionAt, 0); },
       "format version is 0", true, 0},
      {"format version 1 written big-endian",
       [](Bytes& b, const Layout&) { put32At(b, headerVersionAt, 0x01000000); },
       "16777216", true, 0},
      {"header cut short in its version text",
       [](Bytes& b, const Layout&) { b.resize(headerVersionTextAt + 1); },
       "header is cut short", true, 0},
      {"header cut short in its seeds",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame - 1); },
       "header is cut short", true, 0},
      {"game version of 65 characters",
       [](Bytes& b, const Layout&) { b[headerVersionLengthAt] = 65; },
       "65 characters", true, 0},
      {"time-step rule 7",
       [ruleAt](Bytes& b, const Layout&) { b[ruleAt] = 7; },
       "time-step rule 7", true, 0},
      {"frame of -0 s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, -0.0f); },
       "frame 1 lasts", false, 0},
      {"frame of negative time",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, -0.25f); },
       "frame 1 lasts", false, 0},
      {"frame of infinite time",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, INFINITY); },
       "frame 1 lasts", false, 0},
      {"frame claiming 2^31 events",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + frameEventCountAt, 0x80000000u); },
       "frame 1 claims 2147483648 events", false, 0},
      {"frame claiming 2^32 - 1 events",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + frameEventCountAt, 0xFFFFFFFFu); },
       "frame 1 claims 4294967295 events", false, 0},
      {"frame claiming one event over the limit",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.secondFrame + frameEventCountAt, demoMostEventsPerFrame + 1);
       },
       "frame 2 claims 4097 events", false, 1},
      {"frame counting one event more than it holds", // frame 2's kind 'F' is read as an event
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + frameEventCountAt, 3); },
       "event of kind 70", false, 0},
      {"event of kind 'X'",
       [](Bytes& b, const Layout& l) { b[l.firstFrame + frameFirstEventAt] = 'X'; },
       "frame 1 holds an event of kind 88", false, 0},
      {"event of kind 0",
       [](Bytes& b, const Layout& l) { b[l.firstFrame + frameFirstEventAt] = 0; },
       "event of kind 0", false, 0},
      {"key action 5",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + frameFirstEventAt + keyActionAt, 5); },
       "key event with action 5", false, 0},
      {"key action -1",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.firstFrame + frameFirstEventAt + keyActionAt, 0xFFFFFFFFu);
       },
       "key event with action -1", false, 0},
      {"scroll x infinite",
       [](Bytes& b, const Layout& l) {
         putDoubleAt(b, l.firstFrame + frameFirstEventAt + eventBytes + scrollXAt, INFINITY);
       },
       "frame 1 holds a scroll", false, 0},
      {"scroll y NaN",
       [](Bytes& b, const Layout& l) {
         putDoubleAt(b, l.firstFrame + frameFirstEventAt + eventBytes + scrollYAt, NAN);
       },
       "frame 1 holds a scroll", false, 0},
      {"digest naming frame 1",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + countAt, 1); },
       "says it belongs to frame 1", false, 2},
      {"digest naming frame 60",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + countAt, 60); },
       "says it belongs to frame 60", false, 2},
      {"record of kind 0 in the end's place",
       [](Bytes& b, const Layout& l) { b[l.end] = 0; },
       "after frame 2 comes a record of kind 0", false, 2},
      {"end record counting 3 frames",
       [](Bytes& b, const Layout& l) { put32At(b, l.end + countAt, 3); },
       "counts 3 frames", false, 2},
      {"end record counting 1 frame",
       [](Bytes& b, const Layout& l) { put32At(b, l.end + countAt, 1); },
       "counts 1 frames", false, 2},
      {"a byte after the end record",
       [](Bytes& b, const Layout&) { b.push_back('E'); },
       "after its end record", false, 2},
      {"a second end record",
       [](Bytes& b, const Layout& l) {
         const Bytes end(b.begin() + static_cast<long>(l.end), b.end());
         b.insert(b.end(), end.begin(), end.end());
       },
       "after its end record", false, 2},
      {"no end record",
       [](Bytes& b, const Layout& l) { b.resize(l.end); },
       "without its end record", false, 2},
      {"cut short in an event",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame + frameFirstEventAt + 5); },
       "cut short in frame 1", false, 0},
      {"cut short in a frame",
       [](Bytes& b, const Layout& l) { b.resize(l.secondFrame + 10); },
       "cut short in frame 2", false, 1},
      {"cut short in the digest",
       [](Bytes& b, const Layout& l) { b.resize(l.digest + 100); },
       "cut short in the digest after frame 2", false, 2},
      {"cut short in the end record",
       [](Bytes& b, const Layout& l) { b.resize(l.end + 2); },
       "cut short in its end record", false, 2},
  };
  expectEachDamageRefused(1, withDamageOfEitherVersion(cases));
}

TEST(DemoFile, DamagedVersion2FrameIsRefusedNamingTheFault) {
  // The small demo's first frame holds three action events and two wheel steps; its second none.
  constexpr std::size_t firstWheelCountAt = firstActionAt + 3 * actionEventBytes;
  constexpr std::size_t firstWheelStepAt = firstWheelCountAt + 4;
  constexpr std::size_t secondWheelCountAt = firstActionAt;
  const float overOne = std::nextafter(1.0f, 2.0f);
  const std::vector<DamageCase> cases = {
      {"walk x just over 1",
       [overOne](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + walkXAt, overOne); },
       "frame 1's pad walk is not within -1 .. 1", false, 0},
      {"walk y just under -1",
       [overOne](Bytes& b, const Layout& l) { putFloatAt(b, l.secondFrame + walkYAt, -overOne); },
       "frame 2's pad walk", false, 1},
      {"walk x NaN",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + walkXAt, NAN); },
       "frame 1's pad walk", false, 0},
      {"look x NaN",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + lookXAt, NAN); },
       "frame 1's pad look is not within", false, 0},
      {"look y just over the largest",
       [](Bytes& b, const Layout& l) {
         putFloatAt(b, l.firstFrame + lookYAt, std::nextafter(demoLargestStickLook, INFINITY));
       },
       "frame 1's pad look", false, 0},
      {"look x minus infinity",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.secondFrame + lookXAt, -INFINITY); },
       "frame 2's pad look", false, 1},
      {"pad drives 2",
       [](Bytes& b, const Layout& l) { b[l.firstFrame + padDrivesAt] = 2; },
       "frame 1 says its pad drives with 2, neither 0 nor 1", false, 0},
      {"pad drives 255",
       [](Bytes& b, const Layout& l) { b[l.secondFrame + padDrivesAt] = 255; },
       "frame 2 says its pad drives with 255", false, 1},
      {"frame claiming 2^31 action events",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + actionCountAt, 0x80000000u); },
       "frame 1 counts 2147483648 action events (at most 4096)", false, 0},
      {"frame claiming 2^32 - 1 action events",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + actionCountAt, 0xFFFFFFFFu); },
       "frame 1 counts 4294967295 action events", false, 0},
      {"frame claiming one action event over the limit",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.secondFrame + actionCountAt, demoMostEventsPerFrame + 1);
       },
       "frame 2 counts 4097 action events", false, 1},
      {"frame claiming the most action events, more than the file holds",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.firstFrame + actionCountAt, demoMostEventsPerFrame);
       },
       "it is cut short in frame 1", false, 0},
      // The fourth event is the wheel count's first two bytes (2, 0: a valid event), the wheel
      // count then 0 from the rest and the first step, whose third byte is read as a record.
      {"frame counting one action event more than it holds",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + actionCountAt, 4); },
       "after frame 1 comes a record of kind 0", false, 1},
      {"action 20, which is none",
       [](Bytes& b, const Layout& l) {
         b[l.firstFrame + firstActionAt] = static_cast<unsigned char>(actionCount);
       },
       "frame 1 holds action 20, which is none", false, 0},
      {"action 255 in the third event",
       [](Bytes& b, const Layout& l) { b[l.firstFrame + firstActionAt + 2 * actionEventBytes] = 255; },
       "frame 1 holds action 255", false, 0},
      {"change 3, which is none",
       [](Bytes& b, const Layout& l) { b[l.firstFrame + firstActionAt + actionEventBytes + 1] = 3; },
       "frame 1 holds an action change 3, which is none", false, 0},
      {"wheel steps over the limit with the action events",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.firstFrame + firstWheelCountAt, demoMostEventsPerFrame - 2);
       },
       "frame 1 counts 4094 wheel steps besides its 3 action events (at most 4096 together)", false, 0},
      {"frame claiming 2^32 - 1 wheel steps",
       [](Bytes& b, const Layout& l) { put32At(b, l.secondFrame + secondWheelCountAt, 0xFFFFFFFFu); },
       "frame 2 counts 4294967295 wheel steps besides its 0 action events", false, 1},
      {"wheel steps at the limit, more than the file holds",
       [](Bytes& b, const Layout& l) {
         put32At(b, l.firstFrame + firstWheelCountAt, demoMostEventsPerFrame - 3);
       },
       "it is cut short in frame 1", false, 0},
      // The third step is frame 2's first eight bytes (a finite number); its ninth, a byte of
      // the cursor, is read as a record.
      {"frame counting one wheel step more than it holds",
       [](Bytes& b, const Layout& l) { put32At(b, l.firstFrame + firstWheelCountAt, 3); },
       "after frame 1 comes a record of kind 0", false, 1},
      {"wheel step NaN",
       [](Bytes& b, const Layout& l) { putDoubleAt(b, l.firstFrame + firstWheelStepAt, NAN); },
       "frame 1 holds a wheel step that is not a finite number", false, 0},
      {"wheel step minus infinity",
       [](Bytes& b, const Layout& l) {
         putDoubleAt(b, l.firstFrame + firstWheelStepAt + wheelStepBytes, -INFINITY);
       },
       "frame 1 holds a wheel step", false, 0},
      {"cut short in the sticks",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame + lookXAt + 2); },
       "it is cut short in frame 1", false, 0},
      {"cut short in an action event",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame + firstActionAt + 3); },
       "it is cut short in frame 1", false, 0},
      {"cut short in the wheel steps' count",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame + firstWheelCountAt + 2); },
       "it is cut short in frame 1", false, 0},
      {"cut short in a wheel step",
       [](Bytes& b, const Layout& l) { b.resize(l.firstFrame + firstWheelStepAt + 12); },
       "it is cut short in frame 1", false, 0},
      {"cut short in the second frame",
       [](Bytes& b, const Layout& l) { b.resize(l.digest - 1); },
       "it is cut short in frame 2", false, 1},
  };
  // Version 3's frames are version 2's.
  for (const std::uint32_t formatVersion : {2u, 3u}) {
    SCOPED_TRACE("format version " + std::to_string(formatVersion));
    expectEachDamageRefused(formatVersion, withDamageOfEitherVersion(cases));
  }
}

TEST(DemoFile, DamagedVersion3LevelOrDigestIsRefusedNamingTheFault) {
  // The level's name follows where version 2's header ends; the small demo's digest holds
  // smallDemoBodies bodies and smallDemoEnemies enemies.
  const std::size_t levelLengthAt = headerBytes(smallDemoVersion, 2);
  const std::size_t levelNameAt = levelLengthAt + 4;
  const std::size_t levelShaAt = levelNameAt + smallDemoLevel.size();
  constexpr std::size_t enemyCountAt = digestFirstBodyAt + smallDemoBodies * digestBodyBytes;
  constexpr std::size_t firstEnemyAt = enemyCountAt + 4;
  constexpr std::size_t playerHealthAt = firstEnemyAt + smallDemoEnemies * digestEnemyBytes;
  constexpr std::size_t winAt = playerHealthAt + 4;
  const std::vector<DamageCase> cases = {
      {"level name of 2^32 - 1 bytes",
       [levelLengthAt](Bytes& b, const Layout&) { put32At(b, levelLengthAt, 0xFFFFFFFFu); },
       "its header names a level of 4294967295 bytes (at most 4096)", true, 0},
      {"level name one byte over the longest",
       [levelLengthAt](Bytes& b, const Layout&) { put32At(b, levelLengthAt, demoLongestLevelName + 1); },
       "a level of 4097 bytes", true, 0},
      {"level name at the longest, more than the file holds",
       [levelLengthAt](Bytes& b, const Layout&) { put32At(b, levelLengthAt, demoLongestLevelName); },
       "its header is cut short", true, 0},
      {"cut short in the level's name",
       [levelNameAt](Bytes& b, const Layout&) { b.resize(levelNameAt + 5); },
       "its header is cut short", true, 0},
      {"cut short in the level's length",
       [levelLengthAt](Bytes& b, const Layout&) { b.resize(levelLengthAt + 3); },
       "its header is cut short", true, 0},
      {"cut short in the level's SHA-256",
       [levelShaAt](Bytes& b, const Layout&) { b.resize(levelShaAt + 31); },
       "its header is cut short", true, 0},
      {"a new line in the level's name",
       [levelNameAt](Bytes& b, const Layout&) { b[levelNameAt + 6] = '\n'; },
       "in its header the level name holds a control character", true, 0},
      {"digest naming frame 1",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + countAt, 1); },
       "the digest after frame 2 says it belongs to frame 1", false, 2},
      {"digest claiming 2^32 - 1 bodies",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + digestBodyCountAt, 0xFFFFFFFFu); },
       "the digest after frame 2 counts 4294967295 bodies (at most 1282)", false, 2},
      {"digest claiming one body over the most",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + digestBodyCountAt, demoMostBodies + 1); },
       "counts 1283 bodies", false, 2},
      {"digest claiming the most bodies, more than the file holds",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + digestBodyCountAt, demoMostBodies); },
       "it is cut short in the digest after frame 2", false, 2},
      {"digest claiming 2^32 - 1 enemies",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + enemyCountAt, 0xFFFFFFFFu); },
       "the digest after frame 2 counts 4294967295 enemies (at most 256)", false, 2},
      {"digest claiming one enemy over the most",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + enemyCountAt, demoMostEnemies + 1); },
       "counts 257 enemies", false, 2},
      {"digest claiming the most enemies, more than the file holds",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + enemyCountAt, demoMostEnemies); },
       "it is cut short in the digest after frame 2", false, 2},
      // The body after the last is the enemies' count and part of the enemies: cut short then.
      {"digest counting one body more than it holds",
       [](Bytes& b, const Layout& l) { put32At(b, l.digest + digestBodyCountAt, smallDemoBodies + 1); },
       "it is cut short in the digest after frame 2", false, 2},
      {"the second enemy lives with 2",
       [](Bytes& b, const Layout& l) { b[l.digest + firstEnemyAt + digestEnemyBytes + 4] = 2; },
       "the digest after frame 2 says enemy 2 lives with 2, neither 0 nor 1", false, 2},
      {"the first enemy lives with 255",
       [](Bytes& b, const Layout& l) { b[l.digest + firstEnemyAt + 4] = 255; },
       "says enemy 1 lives with 255", false, 2},
      {"the win picture shows with 2",
       [winAt](Bytes& b, const Layout& l) { b[l.digest + winAt] = 2; },
       "the digest after frame 2 says the win picture shows with 2, neither 0 nor 1", false, 2},
      {"cut short in the bodies",
       [](Bytes& b, const Layout& l) { b.resize(l.digest + digestFirstBodyAt + 100); },
       "it is cut short in the digest after frame 2", false, 2},
      {"cut short in the enemies",
       [](Bytes& b, const Layout& l) { b.resize(l.digest + firstEnemyAt + 7); },
       "it is cut short in the digest after frame 2", false, 2},
      {"cut short before the win picture",
       [winAt](Bytes& b, const Layout& l) { b.resize(l.digest + winAt); },
       "it is cut short in the digest after frame 2", false, 2},
  };
  expectEachDamageRefused(3, cases);
  // The layout the cases aim at is the one written: the win picture's byte ends the digest.
  const ScratchFolder scratch;
  const Layout layout = writeSmallDemo(scratch.path / "small.kdemo", 3);
  EXPECT_EQ(layout.end, layout.digest + winAt + 1);
  EXPECT_EQ(layout.firstFrame, levelShaAt + 32);
}

TEST(DemoFile, DemoCutShortAtAnyByteIsRefusedAfterItsWholeFrames) {
  for (const std::uint32_t formatVersion : {1u, 2u, 3u}) {
    SCOPED_TRACE("format version " + std::to_string(formatVersion));
    const ScratchFolder scratch;
    const fs::path good = scratch.path / "good.kdemo";
    const Layout layout = writeSmallDemo(good, formatVersion);
    const Bytes original = fileBytes(good);
    const fs::path cut = scratch.path / "cut.kdemo";
    for (std::size_t size = 0; size <= original.size(); ++size) {
      writeFile(cut, Bytes(original.begin(), original.begin() + static_cast<long>(size)));
      const Reading reading = readDemo(cut);
      if (size == original.size()) {
        EXPECT_TRUE(reading.ended) << reading.error;
        EXPECT_EQ(reading.framesRead, 2u);
        continue;
      }
      EXPECT_FALSE(reading.ended) << size << " bytes";
      EXPECT_FALSE(reading.ranAway) << size << " bytes";
      EXPECT_NE(reading.error, "") << size << " bytes";
      EXPECT_EQ(reading.opened, size >= layout.firstFrame) << size << " bytes: " << reading.error;
      if (!reading.opened) continue;
      const std::uint32_t wholeFrames =
          (size >= layout.secondFrame ? 1u : 0u) + (size >= layout.digest ? 1u : 0u);
      EXPECT_EQ(reading.framesRead, wholeFrames) << size << " bytes";
      const bool atARecordStart = size == layout.firstFrame || size == layout.secondFrame ||
                                  size == layout.digest || size == layout.end;
      const char* word = atARecordStart ? "without its end record" : "cut short";
      EXPECT_NE(reading.error.find(word), std::string::npos) << size << " bytes: " << reading.error;
    }
  }
}

namespace {

// Values a damaged or hostile file is likely to hold where a count, a size or a number belongs.
constexpr std::uint32_t extreme32[] = {
    0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0u, 1u, demoMostEventsPerFrame, demoMostEventsPerFrame + 1,
    0x7F800000u /* inf */, 0x7FC00000u /* NaN */, 0xFF800000u /* -inf */};
constexpr std::uint64_t extreme64[] = {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull,
                                       0x8000000000000000ull, 0x7FF0000000000000ull /* inf */,
                                       0x7FF8000000000000ull /* NaN */, 0ull};
// Where a number starts in a frame or a digest record, in each version.
const std::vector<std::size_t> version1Fields = {0,                 frameDeltaAt,      frameCursorXAt,
                                                 frameCursorYAt,    frameEventCountAt, frameFirstEventAt,
                                                 frameFirstEventAt + keyActionAt};
const std::vector<std::size_t> version2Fields = {
    0,       frameDeltaAt, frameCursorXAt, frameCursorYAt, walkXAt,      walkYAt,
    lookXAt, lookYAt,      padDrivesAt,    actionCountAt,  firstActionAt, firstActionAt + 1};
// Version 3 adds the digest's counts; its frames are version 2's.
const std::vector<std::size_t> version3Fields = {
    0,       frameDeltaAt, frameCursorXAt, frameCursorYAt, walkXAt,       walkYAt,
    lookXAt, lookYAt,      padDrivesAt,    actionCountAt,  firstActionAt, firstActionAt + 1,
    digestBodyCountAt, digestFirstBodyAt + digestBodyBytes, digestFirstBodyAt + 4 * digestBodyBytes};

// A copy of `original` with one to three random faults: bits flipped, bytes overwritten with random
// or extreme values (also at the fields of a record, `fields` after its start), runs inserted,
// deleted or repeated, the end cut.
Bytes mutate(const Bytes& original, const std::vector<std::size_t>& recordStarts,
             const std::vector<std::size_t>& fields, std::mt19937& random) {
  Bytes bytes = original;
  const auto below = [&random](std::size_t bound) {
    return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % bound);
  };
  const std::size_t faults = 1 + below(3);
  for (std::size_t fault = 0; fault < faults && !bytes.empty(); ++fault) {
    const std::size_t at = below(bytes.size());
    const std::size_t run = 1 + below(64);
    switch (random() % 8) {
    case 0:
      for (std::size_t i = 1 + below(8); i > 0; --i) bytes[below(bytes.size())] ^= 1u << below(8);
      break;
    case 1:
      for (std::size_t i = 0; i < run && at + i < bytes.size(); ++i) {
        bytes[at + i] = static_cast<unsigned char>(random());
      }
      break;
    case 2:
      if (random() % 2) {
        putAt(bytes, at, extreme32[below(std::size(extreme32))], 4);
      } else {
        putAt(bytes, at, extreme64[below(std::size(extreme64))], 8);
      }
      break;
    case 3: {
      const std::size_t field = recordStarts[below(recordStarts.size())] + fields[below(fields.size())];
      putAt(bytes, field, extreme32[below(std::size(extreme32))], 4);
      break;
    }
    case 4: {
      Bytes inserted(run);
      for (unsigned char& byte : inserted) {
        byte = static_cast<unsigned char>(random() % 3 == 0 ? 0xFF : random());
      }
      bytes.insert(bytes.begin() + static_cast<long>(at), inserted.begin(), inserted.end());
      break;
    }
    case 5:
      bytes.erase(bytes.begin() + static_cast<long>(at),
                  bytes.begin() + static_cast<long>(std::min(bytes.size(), at + run)));
      break;
    case 6: {
      const Bytes chunk(bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(std::min(bytes.size(), at + run * 8)));
      const std::size_t to = below(bytes.size() + 1);
      bytes.insert(bytes.begin() + static_cast<long>(to), chunk.begin(), chunk.end());
      break;
    }
    default:
      bytes.resize(at);
      break;
    }
  }
  return bytes;
}

// How the reads of mutated copies of a demo ended.
struct FuzzTally {
  int ended = 0;
  int refusedAtOpen = 0;
  int refusedInRecords = 0;
};

// Reads `count` mutated copies of `original` to their end, checking that each read ends, within as
// many records as the file has room for, at the end record or with a reason.
FuzzTally readMutations(const Bytes& original, const std::vector<std::size_t>& recordStarts,
                        const std::vector<std::size_t>& fields, int count, std::uint32_t seed,
                        const fs::path& scratch) {
  std::mt19937 random(seed);
  FuzzTally tally = {};
  const fs::path path = scratch / "mutated.kdemo";
  for (int i = 0; i < count; ++i) {
    const Bytes bytes = mutate(original, recordStarts, fields, random);
    writeFile(path, bytes);
    // The shortest record, the end, takes 5 bytes.
    const Reading reading = readDemo(path, bytes.size() / 5 + 1);
    EXPECT_FALSE(reading.ranAway) << "mutation " << i << " of seed " << seed << ": "
                                  << reading.records.size() << " records from " << bytes.size()
                                  << " bytes";
    if (reading.ended) {
      ++tally.ended;
    } else {
      EXPECT_NE(reading.error, "") << "mutation " << i << " of seed " << seed;
      ++(reading.opened ? tally.refusedInRecords : tally.refusedAtOpen);
    }
  }
  return tally;
}

} // namespace

TEST(DemoFileFuzz, MutatedDemoEndsAtItsEndRecordOrWithAReason) {
  struct Version {
    std::uint32_t formatVersion;
    const std::vector<std::size_t>& fields;
  };
  for (const Version& version :
       {Version{1, version1Fields}, Version{2, version2Fields}, Version{3, version3Fields}}) {
    SCOPED_TRACE("format version " + std::to_string(version.formatVersion));
    const ScratchFolder scratch;
    const fs::path good = scratch.path / "long.kdemo";
    std::mt19937 random(20211216);
    const std::vector<std::size_t> recordStarts =
        writeLongDemo(good, 300, random, version.formatVersion);
    const Bytes original = fileBytes(good);
    const Reading unchanged = readDemo(good);
    ASSERT_TRUE(unchanged.ended) << unchanged.error;
    ASSERT_EQ(unchanged.framesRead, 300u);
    ASSERT_EQ(unchanged.header.formatVersion, version.formatVersion);

    const int mutations = 5000;
    const FuzzTally tally =
        readMutations(original, recordStarts, version.fields, mutations, 7, scratch.path);
    // The faults reach every way a read can end: most land in the records, past the header; some
    // hit only a cursor's bits and leave a demo that reads to its end.
    EXPECT_GT(tally.refusedInRecords, mutations / 4);
    EXPECT_GT(tally.refusedAtOpen, 0);
    EXPECT_GT(tally.ended, 0);
  }
}

TEST(DemoFileFuzz, CommittedDemoReadsToItsEndAndMutatedEndsWithAReason) {
  std::vector<fs::path> demos;
  const fs::path folder = fs::path(KEL_SOURCE_DIR) / "demos";
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".kdemo") demos.push_back(entry.path());
    }
  }
  if (demos.empty()) GTEST_SKIP() << "no committed demo in " << folder;
  const ScratchFolder scratch;
  for (const fs::path& demo : demos) {
    const Reading unchanged = readDemo(demo);
    EXPECT_TRUE(unchanged.ended) << demo << ": " << unchanged.error;
    // Where its records start is not known: the faults aimed at fields land in its header.
    readMutations(fileBytes(demo), {0}, version1Fields, 1000, 11, scratch.path);
  }
}
