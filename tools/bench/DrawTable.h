// The per-draw table of the benchmark build of the game, asked for with KEL_BENCH_DRAWS.
#pragma once

struct Scene;

// Whether this run measures the per-draw table instead of the plain frame times.
bool drawTableRequested();

// Records the frame's draws for the table: the game's own draws during the warm-up, then one
// variant per block of frames, then frames that count each draw's fragments; at the end it writes
// the table to KEL_BENCH_REPORT and asks the window to close.
void recordTableFrame(const Scene& scene);
