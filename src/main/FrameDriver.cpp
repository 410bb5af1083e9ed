// What the command line makes of the frame loop.
#include "main/FrameDriver.h"

#include "log/Log.h"
#include "main/FrameTiming.h"
#include "input/VirtualPad.h"
#include "render/FrameHooks.h"
#include "world/Randomness.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>

namespace {

// "'demos/run.kdemo'" for messages.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The frame time at a percentile of the sorted list, by the nearest rank.
double percentileMilliseconds(const std::vector<double>& sorted, double percentile) {
  // The product is cut down to a zero-based index: with 5 sorted times, percentile 50 gives 2.5,
  // so index 2, the third smallest. The clamp on the next line keeps percentile 100 on the last
  // item. The list must not be empty, or size() - 1 wraps round; finish() calls this only with at
  // least one frame.
  const auto rank = static_cast<std::size_t>(percentile / 100.0 * static_cast<double>(sorted.size()));
  return sorted[std::min(rank, sorted.size() - 1)];
}

} // namespace

// Until this is called levelKnown_ stays false, and prepare() then replays a demo without
// comparing its level.
void FrameDriver::playsLevel(const std::string& name, const std::array<std::uint8_t, 32>& sha256) {
  levelName_ = name;
  levelSha256_ = sha256;
  levelKnown_ = true;
}

bool FrameDriver::prepare() {
  // A replay returns from inside this branch, so the recording, virtual pad and fixed step options
  // below have no effect on it. Each check runs only if the ones before it passed, so `error`
  // holds the first reason for refusing the demo.
  if (replaying()) {
    DemoHeader header = {};
    std::string error;
    DemoRecord first = {};
    bool readable = player_.open(options_.replayPath, header, error);
    if (readable && levelKnown_) {
      error = demoLevelFault(header, levelName_, levelSha256_);
      readable = error.empty();
    }
    // The first record is read here because the first advanceTime() and takeIntent() already need
    // frame_ filled; readAhead() fetches each later frame at the end of the one before.
    readable = readable && player_.next(first, error);
    // A digest is compared with the state after a finished frame, and no frame has been played
    // yet.
    if (readable && first.kind == DemoRecord::Kind::digest) {
      readable = false;
      error = "it has a digest before its first frame";
    }
    if (!readable) {
      logLine(LogLevel::error, "REPLAY", "Could not play demo " + quoted(options_.replayPath) + ": " + error);
      return false;
    }
    frame_ = first.frame;
    replayFinished_ = first.kind == DemoRecord::Kind::end;
    seedRandomSources(header.seeds);
    frameTiming.followsSteps = true;
    return true;
  }
  if (!options_.recordPath.empty()) {
    DemoHeader header = {};
    header.gameVersion = KEL_GAME_VERSION;
    if (options_.fixedStepSeconds) {
      header.timeStep = TimeStepRule::fixed;
      header.fixedStepSeconds = *options_.fixedStepSeconds;
    }
    // The same seeds go into the header and, once the file is open, into the random sources, so a
    // replay that seeds from the header draws the same numbers.
    header.seeds = freshRandomSeeds();
    header.levelName = levelName_;
    header.levelSha256 = levelSha256_;
    header.hasLevel = true;
    std::string error;
    if (!recorder_.open(options_.recordPath, header, error)) {
      logLine(LogLevel::error, "RECORD", "Could not write demo " + quoted(options_.recordPath) + ": " + error);
      return false;
    }
    seedRandomSources(header.seeds);
  }
  if (!options_.virtualPadPath.empty()) {
    auto pad = std::make_unique<VirtualPad>();
    std::string error;
    if (!pad->open(options_.virtualPadPath, error)) {
      logLine(LogLevel::error, "INPUT", "Could not read pad states from " + quoted(options_.virtualPadPath) + ": " + error);
      return false;
    }
    input_.useVirtualPad(std::move(pad));
  }
  frameTiming.followsSteps = options_.fixedStepSeconds.has_value();
  return true;
}

void FrameDriver::installInputHandlers(GLFWwindow* window) {
  input_.attach(window, replaying());
  // prepare() has no window to close, so a demo whose first record is its end is closed here.
  if (replaying()) {
    // A demo with no frame at all is played as soon as it starts.
    if (replayFinished_) {
      logLine(LogLevel::info, "REPLAY", "Played demo " + quoted(options_.replayPath) + " to its end: 0 frames");
      glfwSetWindowShouldClose(window, 1);
    }
  }
}

void FrameDriver::advanceTime(GLFWwindow* window) {
  if (frameHooks().frameStarted != nullptr) frameHooks().frameStarted(window);
  // Taken after the hook, so the time the hook takes counts towards the previous frame in the
  // timedemo's figures.
  if (options_.timedemo) frameStarts_.push_back(std::chrono::steady_clock::now());
  // The demo's own step comes before a fixed step given on the command line: the replay must
  // advance by the deltas that were recorded.
  if (replaying()) {
    advanceFrameTimeBy(frameTiming, frame_.deltaSeconds);
  } else if (options_.fixedStepSeconds) {
    advanceFrameTimeBy(frameTiming, *options_.fixedStepSeconds);
  } else {
    advanceFrameTimeNow();
  }
  if (recording()) frame_.deltaSeconds = frameTiming.deltaSeconds;
}

void FrameDriver::useBindings(ControlBindings bindings) {
  if (!replaying()) input_.useBindings(std::move(bindings));
}

PlayerIntent FrameDriver::takeIntent(GLFWwindow* window) {
  if (replaying()) {
    // A version-2 demo holds the intent itself; a version-1 demo the window's events, which the
    // game's own bindings turn into it.
    if (frame_.formatVersion != 1) return frame_.intent;
    // The events go in before takeIntent() collects their result, and the cursor comes from the
    // recorded intent rather than from the window.
    for (const InputEvent& event : frame_.events) {
      if (event.kind == InputEvent::Kind::key) {
        input_.key(event.key, event.action);
      } else {
        input_.wheel(event.yOffset);
      }
    }
    return input_.takeIntent(frame_.intent.cursor);
  }
  PlayerIntent intent = input_.readDevices(window, frameTiming.deltaSeconds);
  if (recording()) frame_.intent = intent;
  return intent;
}

std::vector<std::string> FrameDriver::screenshotsDue() const {
  std::vector<std::string> paths;
  for (const ScreenshotRequest& request : options_.screenshots) {
    // framesDone_ counts finished frames, so the frame in progress is one more: while it is 2,
    // requests for frame 3 match. Several requests for one frame each add their path.
    if (static_cast<std::uint32_t>(request.frame) == framesDone_ + 1) paths.push_back(request.path);
  }
  return paths;
}

void FrameDriver::endFrame(GLFWwindow* window, const std::function<StateDigest()>& takeDigest) {
  // Counted first, so that the digest's frame number, the end message and the frame limit below
  // all include the frame just finished.
  ++framesDone_;
  if (recording()) {
    std::string error;
    // The frame is written before its digest, the order in which readAhead() expects them. The
    // first step that fails stops the recording and skips the rest, so one fault gives one ERROR
    // line.
    if (!recorder_.addFrame(frame_.deltaSeconds, frame_.intent, error)) {
      stopRecording(error);
    } else {
      const bool digestDue = framesDone_ % demoDigestInterval == 0;
      if (digestDue && !recorder_.addDigest(framesDone_, takeDigest(), error)) {
        stopRecording(error);
      } else if (!recorder_.flush(error)) {
        stopRecording(error);
      }
    }
  }
  // A nonzero exitCode_ means stopReplay() has already ended the replay, so nothing more is read
  // should the loop run another frame.
  if (replaying() && !replayFinished_ && exitCode_ == 0) readAhead(window, takeDigest);
  if (options_.frameLimit && framesDone_ >= static_cast<std::uint32_t>(*options_.frameLimit)) {
    glfwSetWindowShouldClose(window, 1);
  }
}

void FrameDriver::readAhead(GLFWwindow* window, const std::function<StateDigest()>& takeDigest) {
  while (true) {
    DemoRecord record = {};
    std::string error;
    if (!player_.next(record, error)) {
      stopReplay(window, "Could not play demo " + quoted(options_.replayPath) + ": " + error, exitBadDemo);
      return;
    }
    switch (record.kind) {
    case DemoRecord::Kind::digest:
      // An empty result means the digests agree. The break below leaves only the switch, so the
      // loop goes on to the next record until it meets a frame, the end or an error.
      if (const auto difference = firstDifference(record.digest, takeDigest())) {
        stopReplay(window,
                   "Desync at frame " + std::to_string(framesDone_) + " of demo " +
                       quoted(options_.replayPath) + ": " + *difference,
                   exitDesync);
        return;
      }
      break;
    case DemoRecord::Kind::frame:
      // The next advanceTime() takes its step from this frame and the next takeIntent() its input.
      frame_ = std::move(record.frame);
      return;
    case DemoRecord::Kind::end:
      replayFinished_ = true;
      logLine(LogLevel::info, "REPLAY",
              "Played demo " + quoted(options_.replayPath) + " to its end: " +
                  std::to_string(framesDone_) + " frames");
      glfwSetWindowShouldClose(window, 1);
      return;
    }
  }
}

// exitCode_ is left alone, so a failed recording does not change the run's exit code.
void FrameDriver::stopRecording(const std::string& why) {
  logLine(LogLevel::error, "RECORD", "Could not write demo " + quoted(options_.recordPath) + ": " + why +
                                         "; the game goes on without recording");
  recorder_.abandon();
}

void FrameDriver::stopReplay(GLFWwindow* window, const std::string& line, int code) {
  logLine(LogLevel::error, "REPLAY", line);
  exitCode_ = code;
  glfwSetWindowShouldClose(window, 1);
}

int FrameDriver::finish() {
  if (recording()) {
    std::string error;
    if (!recorder_.finish(framesDone_, error)) stopRecording(error);
  }
  // A picture asked of a frame the run never reached was not written: said, not left unsaid.
  for (const ScreenshotRequest& request : options_.screenshots) {
    if (static_cast<std::uint32_t>(request.frame) > framesDone_) {
      logLine(LogLevel::warning, "SCREENSHOT",
              "The run ended after " + std::to_string(framesDone_) + " frames, before frame " +
                  std::to_string(request.frame) + ": no picture was written to " +
                  quoted(request.path));
    }
  }
  if (options_.timedemo && !frameStarts_.empty()) {
    // The last frame has no successor, so its time runs to this point. Starts at 0, 10 and 30 ms
    // with the end at 60 ms give 10, 20 and 30 ms: 3 frames in 0.060 s, 50 fps.
    const auto end = std::chrono::steady_clock::now();
    std::vector<double> milliseconds;
    for (std::size_t i = 0; i < frameStarts_.size(); ++i) {
      const auto next = i + 1 < frameStarts_.size() ? frameStarts_[i + 1] : end;
      milliseconds.push_back(std::chrono::duration<double, std::milli>(next - frameStarts_[i]).count());
    }
    // percentileMilliseconds() picks by position, so the times must be in ascending order.
    std::sort(milliseconds.begin(), milliseconds.end());
    const double seconds = std::chrono::duration<double>(end - frameStarts_.front()).count();
    char line[256] = {};
    std::snprintf(line, sizeof(line),
                  "%zu frames in %.3f s, %.1f fps; frame time p50 %.1f ms, p95 %.1f ms, p99 %.1f ms",
                  milliseconds.size(), seconds, static_cast<double>(milliseconds.size()) / seconds,
                  percentileMilliseconds(milliseconds, 50), percentileMilliseconds(milliseconds, 95),
                  percentileMilliseconds(milliseconds, 99));
    logLine(LogLevel::info, "TIMEDEMO", line);
  }
  return exitCode_;
}
