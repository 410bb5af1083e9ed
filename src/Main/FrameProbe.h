// A hook the benchmark build of the game uses to time frames; the game itself compiles it away.
#pragma once

#include "render/Draw.h"
#include "world/Level.h"

struct GLFWwindow;

#ifdef KEL_FRAME_PROBE
// Records the start of a frame; after the benchmark's frame count it writes the report named by
// KEL_BENCH_REPORT and asks the window to close, so the game shuts down as usual.
void markFrameStart(GLFWwindow* window);
// Records the frame's draws; when the benchmark asks for the per-draw table (KEL_BENCH_DRAWS),
// some frames leave draws out or count each draw's fragments instead.
void recordProbedDraws(const RenderContext& context, const Level& level, VkPipeline overlayPipeline,
                       VkPipeline particlePipeline);
#else
// In the game: nothing, so its behaviour and its log stay exactly as they are.
inline void markFrameStart(GLFWwindow* /*window*/) {}
// In the game: the frame's draws.
inline void recordProbedDraws(const RenderContext& context, const Level& level,
                              VkPipeline overlayPipeline, VkPipeline particlePipeline) {
  drawFrame(context, level.allObjects, overlayPipeline, particlePipeline, particleDraws(level));
}
#endif
