// The demo file: what DemoWriter writes DemoReader reads back to the bit, and a damaged, cut-short
// or hostile file is refused with the reason, never trusted, on real files in a scratch folder.
#include "main/DemoFile.h"

#include "../files/FileSwap.h"

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr std::size_t frameDeltaAt = 1;
constexpr std::size_t frameCursorXAt = 5;
constexpr std::size_t frameCursorYAt = 13;
constexpr std::size_t frameEventCountAt = 21;
constexpr std::size_t frameFirstEventAt = 25;
constexpr std::size_t eventBytes = 17;
constexpr std::size_t keyActionAt = 9; // after the kind, the key and the scan code
constexpr std::size_t scrollXAt = 1;
constexpr std::size_t scrollYAt = 9;
constexpr std::size_t countAt = 1; // a digest's frame number, the end record's frame count

// The bytes of a header carrying `gameVersion`: the magic, the format version, the version text
// with its length, the rule, the fixed step and three seeds.
std::size_t headerBytes(const std::string& gameVersion) {
  return headerVersionTextAt + gameVersion.size() + 1 + 4 + 3 * 8;
}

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

// A digest whose every number differs, starting from `first`.
StateDigest countingDigest(double first, bool enemyAlive, bool winPictureShown) {
  StateDigest digest = {};
  double value = first;
  for (BodyDigest* body : {&digest.player, &digest.enemy, &digest.crate, &digest.sword}) {
    for (double& number : body->position) number = value++;
    for (double& number : body->velocity) number = value++;
  }
  digest.playerHealth = 100;
  digest.enemyHealth = 40;
  digest.enemyAlive = enemyAlive;
  digest.winPictureShown = winPictureShown;
  return digest;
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

// Writes a small demo: a key and a scroll in frame 1, nothing in frame 2, a digest and the end.
// Each record is flushed on its own, so the file's size after each flush says where it starts.
Layout writeSmallDemo(const fs::path& path) {
  DemoHeader header = {};
  header.gameVersion = smallDemoVersion;
  header.timeStep = TimeStepRule::fixed;
  header.fixedStepSeconds = 0.25f;
  header.seeds = {1, 2, 3};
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
  layout.firstFrame = headerBytes(smallDemoVersion);
  writer.addFrame({0.25f, 10.0, 20.0, {keyEvent(65, 30, 1, 0), scrollEvent(0.0, -1.0)}});
  layout.secondFrame = flushedSize();
  writer.addFrame({0.25f, 11.0, 21.0, {}});
  layout.digest = flushedSize();
  writer.addDigest(2, countingDigest(1.0, true, false));
  layout.end = flushedSize();
  if (!writer.finish(2, error)) throw std::runtime_error(error);
  layout.size = fs::file_size(path);
  return layout;
}

// Writes a demo of `frameCount` frames with random cursors and events and a digest every
// demoDigestInterval frames; where each record starts.
std::vector<std::size_t> writeLongDemo(const fs::path& path, std::uint32_t frameCount,
                                       std::mt19937& random) {
  DemoHeader header = {};
  header.gameVersion = "fuzz";
  header.seeds = {random(), random(), random()};
  DemoWriter writer;
  std::string error;
  if (!writer.open(path.string(), header, error)) throw std::runtime_error(error);
  std::vector<std::size_t> recordStarts = {headerBytes(header.gameVersion)};
  std::uniform_real_distribution<double> cursor(0.0, 1280.0);
  std::uniform_int_distribution<int> eventCount(0, 3);
  for (std::uint32_t number = 1; number <= frameCount; ++number) {
    DemoFrame frame = {1.0f / 60.0f, cursor(random), cursor(random), {}};
    for (int i = eventCount(random); i > 0; --i) {
      if (random() % 4 == 0) {
        frame.events.push_back(scrollEvent(0.0, random() % 2 ? 1.0 : -1.0));
      } else {
        frame.events.push_back(keyEvent(static_cast<std::int32_t>(32 + random() % 64),
                                        static_cast<std::int32_t>(random() % 128),
                                        static_cast<std::int32_t>(random() % 3), 0));
      }
    }
    writer.addFrame(frame);
    if (number % demoDigestInterval == 0) {
      if (!writer.flush(error)) throw std::runtime_error(error);
      recordStarts.push_back(fs::file_size(path));
      writer.addDigest(number, countingDigest(number, true, false));
    }
    if (!writer.flush(error)) throw std::runtime_error(error);
    recordStarts.push_back(fs::file_size(path));
  }
  if (!writer.finish(frameCount, error)) throw std::runtime_error(error);
  return recordStarts;
}

// Checks that `read` holds the very bits of `written`.
void expectSameFrame(const DemoFrame& read, const DemoFrame& written, const std::string& where) {
  EXPECT_EQ(bitsOf(read.deltaSeconds), bitsOf(written.deltaSeconds)) << where;
  EXPECT_EQ(bitsOf(read.cursorX), bitsOf(written.cursorX)) << where;
  EXPECT_EQ(bitsOf(read.cursorY), bitsOf(written.cursorY)) << where;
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
  const BodyDigest* readBodies[] = {&read.player, &read.enemy, &read.crate, &read.sword};
  const BodyDigest* writtenBodies[] = {&written.player, &written.enemy, &written.crate, &written.sword};
  for (int body = 0; body < 4; ++body) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(bitsOf(readBodies[body]->position[axis]), bitsOf(writtenBodies[body]->position[axis]))
          << where << ", body " << body << " position " << axis;
      EXPECT_EQ(bitsOf(readBodies[body]->velocity[axis]), bitsOf(writtenBodies[body]->velocity[axis]))
          << where << ", body " << body << " velocity " << axis;
    }
  }
  EXPECT_EQ(read.playerHealth, written.playerHealth) << where;
  EXPECT_EQ(read.enemyHealth, written.enemyHealth) << where;
  EXPECT_EQ(read.enemyAlive, written.enemyAlive) << where;
  EXPECT_EQ(read.winPictureShown, written.winPictureShown) << where;
}

} // namespace

TEST(DemoFile, EveryFieldReadsBackToTheBit) {
  const ScratchFolder scratch;
  const fs::path path = scratch.path / "run.kdemo";
  const double subnormal = std::numeric_limits<double>::denorm_min();

  DemoHeader header = {};
  header.gameVersion = std::string(demoLongestVersion, 'v');
  header.timeStep = TimeStepRule::fixed;
  header.fixedStepSeconds = 0.0166667f;
  header.seeds = {0xFFFFFFFFFFFFFFFFull, 0, 0x0123456789ABCDEFull};

  std::vector<DemoFrame> frames = {
      {0.0166667f, -0.0, subnormal,
       {keyEvent(87, 17, 1, 0), scrollEvent(-0.0, subnormal), keyEvent(-1, INT_MIN, 2, 0x3F)}},
      // The smallest step above 0 and the longest frame are both frames.
      {std::numeric_limits<float>::denorm_min(), DBL_MAX, -DBL_MAX, {}},
      {demoLongestFrameSeconds, 640.5, 384.25,
       {scrollEvent(-DBL_MAX, 0.1), keyEvent(INT_MAX, 0, 0, -1)}},
      {0.5f, 1.0, 2.0, {}},
  };
  // The most events a frame may hold: more bytes than the reader takes at a time.
  for (std::uint32_t i = 0; i < demoMostEventsPerFrame; ++i) {
    const auto number = static_cast<std::int32_t>(i);
    frames[3].events.push_back(i % 2 ? scrollEvent(number, -number)
                                     : keyEvent(number, 7, number % 3, 1));
  }
  StateDigest afterThird = countingDigest(-0.0, true, false);
  afterThird.player.position = {-0.0, subnormal, 1e308};
  afterThird.player.velocity = {doubleOfBits(0x7FF8000000000123ull), -INFINITY, 0.1};
  afterThird.playerHealth = INT_MIN;
  afterThird.enemyHealth = -5;
  const StateDigest afterFourth = countingDigest(1000.0, false, true);

  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header, error)) << error;
  EXPECT_TRUE(writer.isOpen());
  for (std::size_t i = 0; i < 3; ++i) writer.addFrame(frames[i]);
  writer.addDigest(3, afterThird);
  ASSERT_TRUE(writer.flush(error)) << error;
  writer.addFrame(frames[3]);
  writer.addDigest(4, afterFourth);
  ASSERT_TRUE(writer.finish(4, error)) << error;
  EXPECT_FALSE(writer.isOpen());

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.opened) << reading.error;
  EXPECT_EQ(reading.header.formatVersion, demoFormatVersion);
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
    writer.addFrame({0.02f, 1.0 * frame, 2.0 * frame, {keyEvent(32, 65, 1, 0)}});
    ASSERT_TRUE(writer.flush(error)) << error;
  }
  // A frame that was never flushed is not in the file.
  writer.addFrame({0.02f, 4.0, 8.0, {}});
  writer.abandon();
  EXPECT_FALSE(writer.isOpen());

  const Reading reading = readDemo(path);
  ASSERT_TRUE(reading.opened) << reading.error;
  EXPECT_FALSE(reading.ended);
  ASSERT_EQ(reading.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bitsOf(reading.records[i].frame.cursorX), bitsOf(1.0 * static_cast<double>(i + 1)));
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
         writer.addFrame({0.5f, 1.0, 2.0, {}});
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
    writer.addFrame({0.5f, 1.0, 2.0, {}});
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
  writer.addFrame({0.5f, 1.0, 2.0, {}});
  EXPECT_FALSE(writer.flush(error));
  EXPECT_EQ(error, "Broken pipe");
  std::signal(SIGPIPE, previousHandler);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(DemoFile, DamagedDemoIsRefusedNamingTheFault) {
  const std::size_t ruleAt = headerVersionTextAt + smallDemoVersion.size();
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> damage;
    const char* word;
    bool refusedAtOpen;
    std::uint32_t framesRead; // whole frames read before the fault, when the header is good
  };
  const Case cases[] = {
      {"wrong magic",
       [](Bytes& b, const Layout&) { b[0] = 'k'; },
       "KELDEMO", true, 0},
      {"half the magic",
       [](Bytes& b, const Layout&) { b.resize(4); },
       "KELDEMO", true, 0},
      {"format version 2",
       [](Bytes& b, const Layout&) { put32At(b, headerVersionAt, 2); },
       "format version is 2", true, 0},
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
      {"frame of 0 s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, 0.0f); },
       "frame 1 lasts", false, 0},
      {"frame of -0 s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, -0.0f); },
       "frame 1 lasts", false, 0},
      {"frame of negative time",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, -0.25f); },
       "frame 1 lasts", false, 0},
      {"frame of NaN s",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, NAN); },
       "frame 1 lasts", false, 0},
      {"frame of infinite time",
       [](Bytes& b, const Layout& l) { putFloatAt(b, l.firstFrame + frameDeltaAt, INFINITY); },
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
      {"record of kind 'Z'",
       [](Bytes& b, const Layout& l) { b[l.secondFrame] = 'Z'; },
       "after frame 1 comes a record of kind 90", false, 1},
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
  const ScratchFolder scratch;
  const fs::path good = scratch.path / "good.kdemo";
  const Layout layout = writeSmallDemo(good);
  const Bytes original = fileBytes(good);
  ASSERT_EQ(original.size(), layout.size);
  ASSERT_TRUE(readDemo(good).ended);

  const fs::path damaged = scratch.path / "damaged.kdemo";
  for (const Case& c : cases) {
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

TEST(DemoFile, DemoCutShortAtAnyByteIsRefusedAfterItsWholeFrames) {
  const ScratchFolder scratch;
  const fs::path good = scratch.path / "good.kdemo";
  const Layout layout = writeSmallDemo(good);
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

namespace {

// Values a damaged or hostile file is likely to hold where a count, a size or a number belongs.
constexpr std::uint32_t extreme32[] = {
    0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0u, 1u, demoMostEventsPerFrame, demoMostEventsPerFrame + 1,
    0x7F800000u /* inf */, 0x7FC00000u /* NaN */, 0xFF800000u /* -inf */};
constexpr std::uint64_t extreme64[] = {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull,
                                       0x8000000000000000ull, 0x7FF0000000000000ull /* inf */,
                                       0x7FF8000000000000ull /* NaN */, 0ull};
// Where a number starts in a frame or a digest record.
constexpr std::size_t fieldOffsets[] = {0,                 frameDeltaAt,      frameCursorXAt,
                                        frameCursorYAt,    frameEventCountAt, frameFirstEventAt,
                                        frameFirstEventAt + keyActionAt};

// A copy of `original` with one to three random faults: bits flipped, bytes overwritten with random
// or extreme values (also at the fields of a record), runs inserted, deleted or repeated, the end cut.
Bytes mutate(const Bytes& original, const std::vector<std::size_t>& recordStarts, std::mt19937& random) {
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
      const std::size_t field =
          recordStarts[below(recordStarts.size())] + fieldOffsets[below(std::size(fieldOffsets))];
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
FuzzTally readMutations(const Bytes& original, const std::vector<std::size_t>& recordStarts, int count,
                        std::uint32_t seed, const fs::path& scratch) {
  std::mt19937 random(seed);
  FuzzTally tally = {};
  const fs::path path = scratch / "mutated.kdemo";
  for (int i = 0; i < count; ++i) {
    const Bytes bytes = mutate(original, recordStarts, random);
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
  const ScratchFolder scratch;
  const fs::path good = scratch.path / "long.kdemo";
  std::mt19937 random(20211216);
  const std::vector<std::size_t> recordStarts = writeLongDemo(good, 300, random);
  const Bytes original = fileBytes(good);
  const Reading unchanged = readDemo(good);
  ASSERT_TRUE(unchanged.ended) << unchanged.error;
  ASSERT_EQ(unchanged.framesRead, 300u);

  const int mutations = 5000;
  const FuzzTally tally = readMutations(original, recordStarts, mutations, 7, scratch.path);
  // The faults reach every way a read can end: most land in the records, past the header; some
  // hit only a cursor's bits and leave a demo that reads to its end.
  EXPECT_GT(tally.refusedInRecords, mutations / 4);
  EXPECT_GT(tally.refusedAtOpen, 0);
  EXPECT_GT(tally.ended, 0);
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
    readMutations(fileBytes(demo), {0}, 1000, 11, scratch.path);
  }
}
