// The frame loop's clock: delta time, accumulated time and the once-a-second FPS count.
#include "Main/FrameTiming.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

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
