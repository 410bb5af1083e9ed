// The frame loop's clock: delta time, accumulated time and the once-a-second FPS count.
#include "main/FrameTiming.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(FrameTiming, DeltaIsSecondsSinceThePreviousTimePoint) {
  const auto start = FrameClock::time_point{} + 100s;
  FrameTiming timing = {};
  timing.previous = start;

  advanceFrameTime(timing, start + 2500ms);
  EXPECT_FLOAT_EQ(timing.deltaSeconds, 2.5f);
  EXPECT_DOUBLE_EQ(timing.accumulatedSeconds, 2.5);
  EXPECT_EQ(timing.previous, start + 2500ms);

  advanceFrameTime(timing, start + 2516ms + 667us);
  EXPECT_NEAR(timing.deltaSeconds, 0.016667f, 1e-6f);
  EXPECT_NEAR(timing.accumulatedSeconds, 2.516667, 1e-6);
}

TEST(FrameTiming, FpsLineComesOneWholeSecondAfterTheFirstFrameAndCountsIt) {
  const auto first = FrameClock::time_point{} + 50s;
  FrameTiming timing = {};
  struct Step {
    FrameClock::duration at; // since the first frame
    std::optional<int> line;
  };
  const Step steps[] = {
      {0ms, std::nullopt},   // the first frame takes the time point and counts as 1
      {400ms, std::nullopt}, {999ms, std::nullopt},
      {1000ms, 4},           // 0, 400, 999 and this one
      {1500ms, std::nullopt},
      {1999ms, std::nullopt}, // 999 ms since the last line: not a whole second yet
      {2000ms, 3},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(countFrameForFpsLine(timing, first + step.at), step.line)
        << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms";
  }
  EXPECT_EQ(timing.fpsCount, 0);
}

TEST(FrameTiming, GivenStepIsTheDeltaToTheBitAndMovesTheTimePointByItself) {
  struct Case {
    const char* name;
    float step;
    FrameClock::duration timePointStep; // the step rounded to the clock's nanoseconds
    int frames;
  };
  const Case cases[] = {
      {"a sixtieth", 0.0166667f, 16666699ns, 120}, // 0.01666669920... s
      {"a quarter", 0.25f, 250ms, 8},
      {"the smallest step above 0", std::numeric_limits<float>::denorm_min(), 0ns, 3},
      {"the longest frame a demo holds", 3600.0f, 3600s, 2},
  };
  for (const auto& c : cases) {
    const auto start = FrameClock::time_point{} + 100s;
    FrameTiming timing = {};
    timing.previous = start;
    double sum = 0.0;
    for (int frame = 1; frame <= c.frames; ++frame) {
      advanceFrameTimeBy(timing, c.step);
      sum += c.step;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(timing.deltaSeconds), std::bit_cast<std::uint32_t>(c.step))
          << c.name << ", frame " << frame;
    }
    EXPECT_EQ(timing.accumulatedSeconds, sum) << c.name;
    EXPECT_EQ(timing.previous, start + c.frames * c.timePointStep) << c.name;
  }
}

TEST(FrameTiming, FpsLineFollowingStepsCountsTheFramesOfEachSecondOfGameTime) {
  struct Case {
    float step;
    int frames;
    std::map<int, std::string> lines; // by the frame that writes them
  };
  const Case cases[] = {
      {0.25f, 12, {{5, "FPS: 5\n"}, {9, "FPS: 4\n"}}},
      // A sixtieth a little over 1/60 s: the 61st frame is the first a whole second after the first.
      {0.0166667f, 125, {{61, "FPS: 61\n"}, {121, "FPS: 60\n"}}},
  };
  const FrameTiming saved = frameTiming;
  for (const auto& c : cases) {
    frameTiming = {};
    // A fixed start: only the steps move the time points on.
    frameTiming.previous = FrameClock::time_point{} + 10s;
    frameTiming.followsSteps = true;
    for (int frame = 1; frame <= c.frames; ++frame) {
      advanceFrameTimeBy(frameTiming, c.step);
      CaptureStdout();
      writeFpsLineWhenDue();
      const auto line = c.lines.find(frame);
      EXPECT_EQ(GetCapturedStdout(), line == c.lines.end() ? "" : line->second)
          << "step " << c.step << ", frame " << frame;
    }
  }
  frameTiming = saved;
}
