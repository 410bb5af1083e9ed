// A hook the benchmark build of the game uses to time frames; the game itself compiles it away.
#pragma once

struct GLFWwindow;

#ifdef KEL_FRAME_PROBE
// Records the start of a frame; after the benchmark's frame count it writes the report named by
// KEL_BENCH_REPORT and asks the window to close, so the game shuts down as usual.
void markFrameStart(GLFWwindow* window);
#else
// In the game: nothing, so its behaviour and its log stay exactly as they are.
inline void markFrameStart(GLFWwindow* /*window*/) {}
#endif
