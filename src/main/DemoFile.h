// The demo file: a run of the game as data. A header (format version, the game's version, the
// time-step rule, the random seeds and, from version 3, the level's file name and the SHA-256 of
// its bytes), then for every frame its delta time and the player's intent (versions 2 and 3: the
// actions pressed and released in order, the cursor, the wheel's steps and the pad's sticks;
// version 1 held the cursor and the window's raw key and scroll events); every
// demoDigestInterval frames a digest of the game state (version 3: counted lists of the bodies and
// the enemies; versions 1 and 2: the shipped level's four bodies and one enemy), and an end record
// with the frame count. All numbers are little-endian; the README's "Demos" section lists the
// records byte by byte.
#pragma once

#include "input/Intent.h"
#include "world/Randomness.h"
#include "world/StateDigest.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr char demoMagic[8] = {'K', 'E', 'L', 'D', 'E', 'M', 'O', '\n'};
// The version the game records; it reads this one, version 2 (the same frames, a digest of the
// shipped level's bodies and no level in the header) and version 1, whose frames hold the
// window's raw events.
inline constexpr std::uint32_t demoFormatVersion = 3;
// A digest follows every frame whose number is a multiple of this.
inline constexpr std::uint32_t demoDigestInterval = 60;
// More events than this in one frame is no recording of a player, only a broken file (in version
// 2: its action events and wheel steps together).
inline constexpr std::uint32_t demoMostEventsPerFrame = 4096;
// The longest game version text a header may carry.
inline constexpr std::uint32_t demoLongestVersion = 64;
// The longest level file name a header may carry, in bytes.
inline constexpr std::uint32_t demoLongestLevelName = 4096;
// The most enemies and props with mass a digest may hold; with the player and the sword, the
// most bodies. More is no level of this game, only a broken file.
inline constexpr std::uint32_t demoMostEnemies = 256;
inline constexpr std::uint32_t demoMostProps = 1024;
inline constexpr std::uint32_t demoMostBodies = 1 + demoMostEnemies + demoMostProps + 1;
// The level demos of versions 1 and 2 were recorded on, before the game read its level from a
// file: they name none, and replay only on this one.
inline constexpr char demoShippedLevel[] = "assets/levels/pirate-ship.json";
// The longest frame a demo may hold, in seconds: a frame of the clock covers the whole start-up.
inline constexpr float demoLongestFrameSeconds = 3600.0f;
// The largest look a pad may give in one frame, in radians either way: a thousand turns. The look
// is the stick's speed times the frame's time and the player's sensitivity, and the first frame
// on the clock covers the start-up, so half a turn in a frame can be a player's; this many is
// only a broken file.
inline constexpr float demoLargestStickLook = 2000.0f * 3.14159265f;

// Where a run's frame times come from.
enum class TimeStepRule : std::uint8_t {
  clock = 0, // the monotonic clock, the first frame covering the start-up
  fixed = 1, // every frame the same step
};

struct DemoHeader {
  std::uint32_t formatVersion = demoFormatVersion;
  std::string gameVersion;
  TimeStepRule timeStep = TimeStepRule::clock;
  float fixedStepSeconds = 0.0f; // with the fixed rule
  RandomSeeds seeds = {};
  // The level played, from version 3: its file name as the game names it and the SHA-256 of its
  // bytes. A version-3 header always holds them (the writer writes these two whatever hasLevel
  // says); one of versions 1 and 2 names no level, and the reader says so in hasLevel.
  std::string levelName;
  std::array<std::uint8_t, 32> levelSha256 = {};
  bool hasLevel = false;
};

// Why no demo may name a level by this name ("the level name holds a control character"), or
// empty when it may: the name is written in a replay's lines. The writer refuses such a header,
// the reader such a file.
std::string demoLevelNameFault(const std::string& levelName);

// Why the demo of this header may not be replayed on the level the game plays (named as the game
// names it, with the SHA-256 of its bytes), or empty when it may: a version-3 demo only on the
// level it names with the same bytes, one of versions 1 and 2 only on the shipped level.
std::string demoLevelFault(const DemoHeader& header, const std::string& levelName,
                           const std::array<std::uint8_t, 32>& levelSha256);

// One key or scroll event as GLFW handed it to the handlers.
struct InputEvent {
  enum class Kind : std::uint8_t { key = 'K', scroll = 'S' };
  Kind kind = Kind::key;
  std::int32_t key = 0; // key events: GLFW's key, scan code, action and modifier bits
  std::int32_t scanCode = 0;
  std::int32_t action = 0;
  std::int32_t modifiers = 0;
  double xOffset = 0.0; // scroll events
  double yOffset = 0.0;
};

// A key event as GLFW hands it to the key handler.
InputEvent keyEvent(std::int32_t key, std::int32_t scanCode, std::int32_t action,
                    std::int32_t modifiers);
// A scroll event as GLFW hands it to the scroll handler.
InputEvent scrollEvent(double xOffset, double yOffset);

// One frame of a demo: its time step and the player's input, as the record's format version
// holds it. Versions 2 and 3 hold the player's intent whole. Version 1 held the cursor as polled (in
// intent.cursor; the rest of the intent is empty) and the window's key and scroll events in the
// order the handlers got them, which a replay feeds through the input layer.
struct DemoFrame {
  std::uint32_t formatVersion = demoFormatVersion;
  float deltaSeconds = 0.0f;
  PlayerIntent intent;
  std::vector<InputEvent> events; // version 1 only
};

// Why no demo may hold a frame of version 2 or 3 with this time and intent, named as the reader names a
// record holding it ("frame 3 lasts ..."), or empty when it may. The writer refuses such a
// frame, the reader such a record.
std::string demoFrameFault(std::uint32_t frameNumber, float deltaSeconds, const PlayerIntent& intent);

// Writes a demo as the game runs. Each frame's bytes go to the file in one write once the frame
// is over, so a run that stops on a signal leaves every full frame readable. A demo for a regular
// file (or a path where nothing is yet) is written to a new file beside it, which takes the
// file's place once it holds a frame: until then the file there is left as it was, and a
// recording abandoned before removes its new file. A pipe or a device is written directly.
class DemoWriter {
public:
  DemoWriter() = default;
  ~DemoWriter();
  DemoWriter(const DemoWriter&) = delete;
  DemoWriter& operator=(const DemoWriter&) = delete;

  // Creates the file (beside the target, or the target itself when it is no regular file) and
  // writes the header, whose format version is the one of the frames to come (the game's, or 1
  // or 2 for a test); false with the reason in `error`.
  bool open(const std::string& path, const DemoHeader& header, std::string& error);
  // Appends one frame's record, kept until the next flush: its time and the player's intent.
  // False, appending nothing, with the reason in `error` when no demo may hold the frame (see
  // demoFrameFault) or the header is version 1's.
  bool addFrame(float deltaSeconds, const PlayerIntent& intent, std::string& error);
  // Appends a frame as version 1 held it: its time, intent.cursor and the raw events. Only for
  // tests of the demos older games wrote, with a header that says version 1; false, appending
  // nothing, with the reason in `error` otherwise.
  bool addVersion1Frame(const DemoFrame& frame, std::string& error);
  // Appends the digest taken at the end of frame `frameNumber`. False, appending nothing, with
  // the reason in `error` when the header's version cannot hold it: more bodies or enemies than
  // a demo may hold, or (versions 1 and 2) other than four bodies and one enemy.
  bool addDigest(std::uint32_t frameNumber, const StateDigest& digest, std::string& error);
  // Hands what was appended to the file, and once a frame is in it puts the file in place;
  // false with the reason in `error`.
  bool flush(std::string& error);
  // Appends the end record, flushes, puts the file in place and closes.
  bool finish(std::uint32_t frameCount, std::string& error);
  // Closes the file without an end record: once in place it stays readable up to its last
  // flushed frame; before, it is removed.
  void abandon();
  bool isOpen() const { return fd_ >= 0; }

private:
  // Renames the file written beside the target into its place, if it is not there yet.
  bool putInPlace(std::string& error);
  // Appends what every frame record starts with.
  void startFrame(float deltaSeconds, const glm::dvec2& cursor);

  int fd_ = -1;
  std::uint32_t formatVersion_ = demoFormatVersion; // the header's
  std::uint32_t framesAdded_ = 0;
  std::vector<unsigned char> pending_;
  std::string target_;    // where the demo goes, when it is written beside it first
  std::string temporary_; // the file written beside the target, until it takes its place
  bool hasFrames_ = false; // a frame record was appended
};

// One record after the header.
struct DemoRecord {
  enum class Kind : std::uint8_t { frame = 'F', digest = 'D', end = 'E' };
  Kind kind = Kind::frame;
  DemoFrame frame = {};          // a frame record
  std::uint32_t frameNumber = 0; // a digest: the frame it was taken after; the end: the count
  StateDigest digest = {};
};

// Reads a demo record by record. Every value is checked as it is read, so a damaged or hostile
// file is refused with the reason, never trusted with a count or a size.
class DemoReader {
public:
  DemoReader() = default;
  DemoReader(const DemoReader&) = delete;
  DemoReader& operator=(const DemoReader&) = delete;

  // Reads a regular file whole, once (never blocking on a pipe or a device; at most the
  // data-file ceiling of 64 MiB, some ten hours of play), and then its header.
  bool open(const std::string& path, DemoHeader& header, std::string& error);
  // The next record; false at a fault, with the reason in `error`. After the end record the
  // file must be over.
  bool next(DemoRecord& record, std::string& error);
  // Frame records read so far.
  std::uint32_t framesRead() const { return framesRead_; }

private:
  bool readBytes(void* out, std::size_t count);
  // A version-3 header's level: its name and the SHA-256 of its bytes.
  bool readLevel(DemoHeader& header, std::string& error);
  std::size_t bytesLeft() const { return buffer_.size() - position_; }
  bool readFrame(DemoFrame& frame, std::string& error);
  bool readVersion1Frame(std::uint32_t number, DemoFrame& frame, std::string& error);
  bool readVersion2Frame(std::uint32_t number, DemoFrame& frame, std::string& error);
  bool readDigest(DemoRecord& record, std::string& error);
  bool readFixedDigest(DemoRecord& record, std::string& error);
  bool readCountedDigest(DemoRecord& record, std::string& error);

  std::string buffer_; // the whole file, as read
  std::size_t position_ = 0;
  std::uint32_t formatVersion_ = demoFormatVersion; // the header's
  std::uint32_t framesRead_ = 0;
  bool ended_ = false;
};
