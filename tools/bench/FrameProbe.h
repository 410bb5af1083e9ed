// The frame probe of the benchmark builds: frame start times and allocation counts, and the
// per-draw table. The game's benchmark build gets it through the game's frame hooks, which this
// probe sets before main runs; the floor benchmark calls it itself.
#pragma once

struct GLFWwindow;
struct Scene;

// Records the start of a frame; after the benchmark's frame count it writes the report named by
// KEL_BENCH_REPORT and asks the window to close, so the program shuts down as usual.
void markFrameStart(GLFWwindow* window);
// Sums the main thread's processor time spent in the driver's present (started: true before it,
// false after it).
void markPresent(bool started);
// Records the frame's draws; when the benchmark asks for the per-draw table (KEL_BENCH_DRAWS),
// some frames leave draws out or count each draw's fragments instead.
void recordProbedDraws(Scene& scene);
