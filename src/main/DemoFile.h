// The demo file: a run of the game as data. A header (format version, the game's version, the
// time-step rule and the random seeds), then for every frame its delta time, the cursor position
// as polled and the key and scroll events in the order the handlers got them; every
// demoDigestInterval frames a digest of the game state, and an end record with the frame count.
// All numbers are little-endian; the README's "Demos" section lists the records byte by byte.
#pragma once

#include "world/Randomness.h"
#include "world/StateDigest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr char demoMagic[8] = {'K', 'E', 'L', 'D', 'E', 'M', 'O', '\n'};
inline constexpr std::uint32_t demoFormatVersion = 1;
// A digest follows every frame whose number is a multiple of this.
inline constexpr std::uint32_t demoDigestInterval = 60;
// More events than this in one frame is no recording of a player, only a broken file.
inline constexpr std::uint32_t demoMostEventsPerFrame = 4096;
// The longest game version text a header may carry.
inline constexpr std::uint32_t demoLongestVersion = 64;
// The longest frame a demo may hold, in seconds: a frame of the clock covers the whole start-up.
inline constexpr float demoLongestFrameSeconds = 3600.0f;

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
};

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

struct DemoFrame {
  float deltaSeconds = 0.0f;
  double cursorX = 0.0;
  double cursorY = 0.0;
  std::vector<InputEvent> events;
};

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
  // writes the header; false with the reason in `error`.
  bool open(const std::string& path, const DemoHeader& header, std::string& error);
  // Appends one frame's record, kept until the next flush.
  void addFrame(const DemoFrame& frame);
  // Appends the digest taken at the end of frame `frameNumber`.
  void addDigest(std::uint32_t frameNumber, const StateDigest& digest);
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

  int fd_ = -1;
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
  bool readFrame(DemoFrame& frame, std::string& error);
  bool readDigest(DemoRecord& record, std::string& error);

  std::string buffer_; // the whole file, as read
  std::size_t position_ = 0;
  std::uint32_t framesRead_ = 0;
  bool ended_ = false;
};
