// What the command line makes of the frame loop: where each frame's time step and input come
// from (the clock and the player, a fixed step, or a demo being replayed), the demo being
// recorded with its digests, the frame limit, the screenshots due and the timedemo's clock.
// With no option every step does what the game always did.
#pragma once

#include "input/Input.h"
#include "main/CommandLine.h"
#include "main/DemoFile.h"

#include <glm/glm.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;

// Exit codes of a run driven by the command line.
inline constexpr int exitBadDemo = 2; // also a bad command line
inline constexpr int exitDesync = 3;

class FrameDriver {
public:
  explicit FrameDriver(RunOptions options) : options_(std::move(options)) {}

  // Before prepare(): the level the game plays, named as the game names it, with the SHA-256 of
  // its bytes. A recording names it in its header; a replay refuses a demo recorded on another
  // level, or on this one before its bytes changed.
  void playsLevel(const std::string& name, const std::array<std::uint8_t, 32>& sha256);

  // Before the window opens: opens the demo to replay (reading its header and first frame) or
  // to record (writing its header), seeds the random sources from it, and lets the time points
  // follow the steps. False once the ERROR line naming the file is written: the game ends with
  // exitBadDemo.
  bool prepare();
  // Whether the frames must be readable, for screenshots.
  bool readsFrames() const { return !options_.screenshots.empty(); }

  // Attaches the input layer to the window: while recording, what the window's keys and wheel
  // give is kept for the demo as it comes; while replaying, only Escape is heard, to end it.
  void installInputHandlers(GLFWwindow* window);
  // The start of a frame: the benchmark's frame hook, if one is set, then the timing step: the
  // fixed step, the demo's step, or the clock.
  void advanceTime(GLFWwindow* window);
  // The player's bindings, for the devices read from now on; a replay keeps the game's own.
  void useBindings(ControlBindings bindings);
  // After event polling: the frame's intent, from the window's keys, wheel and cursor (recorded
  // as they came) or from the demo's frame, its events in their order.
  PlayerIntent takeIntent(GLFWwindow* window);
  // The files the picture of the frame in progress is to be written to.
  std::vector<std::string> screenshotsDue() const;
  // The end of a frame: the demo's digest (taken only when one is due), the demo's next frame
  // or its end, and the frame limit; closes the window when the run is over.
  void endFrame(GLFWwindow* window, const std::function<StateDigest()>& takeDigest);
  // After the loop, before the shutdown: the demo's end record, a WARNING line for each
  // screenshot of a frame the run never reached, and the timedemo's line. The run's exit code
  // when the shutdown has gone well.
  int finish();

private:
  bool replaying() const { return !options_.replayPath.empty(); }
  bool recording() const { return recorder_.isOpen(); }
  // Reads the next records of the demo up to its next frame, comparing digests on the way.
  void readAhead(GLFWwindow* window, const std::function<StateDigest()>& takeDigest);
  // A recording that cannot go on: one ERROR line, and the game plays on without it.
  void stopRecording(const std::string& why);
  // The replay cannot go on: one ERROR line, the window closes and the run ends with `code`.
  void stopReplay(GLFWwindow* window, const std::string& line, int code);
  RunOptions options_;
  // The level the game plays, once playsLevel() has said it.
  std::string levelName_;
  std::array<std::uint8_t, 32> levelSha256_ = {};
  bool levelKnown_ = false;
  InputLayer input_;
  DemoWriter recorder_;
  DemoReader player_;
  DemoFrame frame_ = {};          // the frame in progress: being recorded, or replayed
  bool replayFinished_ = false;   // the demo's end record was reached
  int exitCode_ = 0;
  std::uint32_t framesDone_ = 0;
  // The timedemo's wall clock: when each frame began.
  std::vector<std::chrono::steady_clock::time_point> frameStarts_;
};
