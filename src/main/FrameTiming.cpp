// The frame loop's clock.
#include "main/FrameTiming.h"

#include "log/LogSink.h"

// Shared by the frame driver, which moves it on, and the FPS line, which reads its time point when
// followsSteps is set.
FrameTiming frameTiming;

void advanceFrameTime(FrameTiming& timing, FrameClock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - timing.previous);
  // Nanoseconds to float milliseconds, then to seconds: the precision the updates are tuned for.
  const float milliseconds = static_cast<float>(elapsed.count()) / 1000000.0f;
  timing.deltaSeconds = milliseconds / 1000.0f;
  timing.previous = now;
  timing.accumulatedSeconds += timing.deltaSeconds;
}

void advanceFrameTimeBy(FrameTiming& timing, float deltaSeconds) {
  timing.deltaSeconds = deltaSeconds;
  // Rounded to whole nanoseconds, the time point's unit here: a step of 0.25 s moves it on by
  // 250,000,000.
  timing.previous += std::chrono::round<std::chrono::nanoseconds>(
      std::chrono::duration<double>(deltaSeconds));
  timing.accumulatedSeconds += timing.deltaSeconds;
}

std::optional<int> countFrameForFpsLine(FrameTiming& timing, FrameClock::time_point now) {
  ++timing.fpsCount;
  if (!timing.fpsTimePoint) timing.fpsTimePoint = now;
  const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - *timing.fpsTimePoint);
  // Whole seconds are cut down, so 0.99 s still counts as 0. The first call only sets the time
  // point, yet its frame is counted: with steps of 0.25 s the first line says 5 and later ones 4.
  if (wholeSeconds.count() < 1) return std::nullopt;
  timing.fpsTimePoint = now;
  const int count = timing.fpsCount;
  timing.fpsCount = 0;
  return count;
}

void advanceFrameTimeNow() { advanceFrameTime(frameTiming, FrameClock::now()); }

void writeFpsLineWhenDue() {
  const auto now = frameTiming.followsSteps ? frameTiming.previous : FrameClock::now();
  if (const auto count = countFrameForFpsLine(frameTiming, now)) {
    logSink() << "FPS: " << *count << std::endl;
  }
}
