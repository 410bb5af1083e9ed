// What the command line makes of the frame loop: where each frame's time step and input come
// from (the clock and the player, a fixed step, or a demo being replayed), the demo being
// recorded with its digests, the frame limit, the screenshots due and the timedemo's clock.
// With no option every step does what the game always did.
#pragma once

#include "main/CommandLine.h"
#include "main/DemoFile.h"

#include <glm/glm.hpp>

#include <chrono>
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

  // Before the window opens: opens the demo to replay (reading its header and first frame) or
  // to record (writing its header), seeds the random sources from it, and lets the time points
  // follow the steps. False once the ERROR line naming the file is written: the game ends with
  // exitBadDemo.
  bool prepare();
  // Whether the frames must be readable, for screenshots.
  bool readsFrames() const { return !options_.screenshots.empty(); }

  // Installs the key and scroll handlers: the game's own, wrapped to record what they get while
  // recording, or, while replaying, a guard that lets only Escape through to end the replay.
  void installInputHandlers(GLFWwindow* window);
  // The start of a frame: the benchmark's frame hook, if one is set, then the timing step: the
  // fixed step, the demo's step, or the clock.
  void advanceTime(GLFWwindow* window);
  // After event polling: a replayed frame's events go to the game's handlers, in their order.
  void deliverReplayedInput(GLFWwindow* window);
  // The cursor position the mouse look turns by: as polled (and recorded), or the demo's.
  glm::dvec2 cursorPosition(GLFWwindow* window);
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
  // Keeps a key or scroll event for the frame's record.
  void recordEvent(const InputEvent& event);
  // The replay cannot go on: one ERROR line, the window closes and the run ends with `code`.
  void stopReplay(GLFWwindow* window, const std::string& line, int code);
  static void recordKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);
  static void recordScroll(GLFWwindow* window, double xOffset, double yOffset);
  static void guardReplay(GLFWwindow* window, int key, int scanCode, int action, int modifiers);

  RunOptions options_;
  DemoWriter recorder_;
  DemoReader player_;
  DemoFrame frame_ = {};          // the frame in progress: being recorded, or replayed
  bool replayFinished_ = false;   // the demo's end record was reached
  int exitCode_ = 0;
  std::uint32_t framesDone_ = 0;
  // The timedemo's wall clock: when each frame began.
  std::vector<std::chrono::steady_clock::time_point> frameStarts_;
};
