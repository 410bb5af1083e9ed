// The frame loop's clock: the delta time, the accumulated time and the once-a-second FPS line.
#pragma once

#include <chrono>
#include <optional>

using FrameClock = std::chrono::steady_clock;

struct FrameTiming {
  FrameClock::time_point previous = FrameClock::now(); // replaced every frame
  float deltaSeconds = 0.0f;       // read by every update that takes a time step
  double accumulatedSeconds = 0.0; // the sum of all delta times, read by the animation pass
  int fpsCount = 0;                // frames since the last FPS line
  std::optional<FrameClock::time_point> fpsTimePoint; // taken the first time the FPS step runs
  // The time points follow the frames' steps (a fixed step or a demo's) instead of the clock,
  // so the FPS line counts the frames of each second of game time.
  bool followsSteps = false;
};

// The loop's timing state. Its first time point is taken when the program starts, so the first
// frame's delta time covers the whole start-up.
extern FrameTiming frameTiming;

// Timing step: the delta time since the previous time point, in seconds, added to the total.
void advanceFrameTime(FrameTiming& timing, FrameClock::time_point now);

// Timing step with a given delta time: the step, not the clock, moves the time point on.
void advanceFrameTimeBy(FrameTiming& timing, float deltaSeconds);

// FPS step: counts this frame; once a whole second has passed since the last line, returns the
// count to write and starts counting again.
std::optional<int> countFrameForFpsLine(FrameTiming& timing, FrameClock::time_point now);

// The timing step against the real clock.
void advanceFrameTimeNow();
// The FPS step against the real clock, or the steps' time points when they lead, writing
// "FPS: <count>" when a second is up.
void writeFpsLineWhenDue();
