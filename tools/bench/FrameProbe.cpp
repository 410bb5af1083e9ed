// The frame probe of the benchmark builds: frame start times and allocation counts kept in
// fixed arrays during the run, summarised once at the end into the file KEL_BENCH_REPORT.
//   KEL_BENCH_WARMUP  frames left out at the start (default 300)
//   KEL_BENCH_FRAMES  frames measured after them (default 2000)
#include "FrameProbe.h"

#include "render/FrameHooks.h"
#include "render/Scene.h"

#include "AllocationCounter.h"
#include "DrawTable.h"

#include <GLFW/glfw3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxMeasuredFrames = 100000;

// Written during the frames, so kept in static storage: the probe must not allocate itself.
std::array<Clock::time_point, maxMeasuredFrames + 1> frameStarts;
std::array<std::uint64_t, maxMeasuredFrames + 1> mainThreadAllocations;
std::array<std::uint64_t, maxMeasuredFrames + 1> allThreadAllocations;
// Processor time of the main thread (the game's only thread of its own once it plays) at each
// frame start.
std::array<double, maxMeasuredFrames + 1> mainThreadSeconds;
// The part of it spent in the driver's present, summed from the start, at each frame start: on
// this machine's driver and X server the present copies the picture to the server through its
// socket on the calling thread, work a GPU's present does not do there.
std::array<double, maxMeasuredFrames + 1> mainThreadPresentSeconds;
double presentSecondsSoFar = 0.0;
double presentStartedAt = 0.0;

// Processor time of every thread of the process at the first and the last measured frame: less
// disturbed than the frame time by other work on the machine.
double processorSecondsAtStart = 0.0;

int warmupFrames = -1;
int measuredFrames = 0;
int marks = 0;
bool reported = false;

int environmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

// The value of a percentile (0..100) of sorted values, by the nearest rank.
template <typename T>
T percentile(const std::vector<T>& sorted, double percent) {
  const auto rank = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(sorted.size()));
  return sorted[std::min(rank, sorted.size() - 1)];
}

// The "VmHWM" and "VmRSS" lines of the process status, as they stand.
std::string residentMemoryLines() {
  std::ifstream status("/proc/self/status");
  std::string line, lines;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0) lines += line + "\n";
  }
  return lines;
}

// User and system time of every thread of the process so far.
double processorSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](timeval time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of the calling thread so far.
double threadProcessorSeconds() {
  timespec time = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + time.tv_nsec * 1e-9;
}

// Writes frame-time and allocation figures over the measured frames.
void writeReport() {
  const double processorMilliseconds = (processorSeconds() - processorSecondsAtStart) * 1000.0;
  std::vector<double> milliseconds, mainMilliseconds, outsidePresentMilliseconds;
  std::vector<std::uint64_t> mainAllocations, allAllocations;
  for (int i = 0; i < measuredFrames; ++i) {
    milliseconds.push_back(std::chrono::duration<double, std::milli>(frameStarts[i + 1] - frameStarts[i]).count());
    mainMilliseconds.push_back((mainThreadSeconds[i + 1] - mainThreadSeconds[i]) * 1000.0);
    outsidePresentMilliseconds.push_back(
        mainMilliseconds.back() -
        (mainThreadPresentSeconds[i + 1] - mainThreadPresentSeconds[i]) * 1000.0);
    mainAllocations.push_back(mainThreadAllocations[i + 1] - mainThreadAllocations[i]);
    allAllocations.push_back(allThreadAllocations[i + 1] - allThreadAllocations[i]);
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::sort(mainMilliseconds.begin(), mainMilliseconds.end());
  std::sort(outsidePresentMilliseconds.begin(), outsidePresentMilliseconds.end());
  std::sort(mainAllocations.begin(), mainAllocations.end());
  std::sort(allAllocations.begin(), allAllocations.end());
  const auto frames = static_cast<double>(measuredFrames);

  const char* path = std::getenv("KEL_BENCH_REPORT");
  std::ofstream report(path != nullptr ? path : "/dev/stderr");
  report.setf(std::ios::fixed);
  report.precision(3);
  report << "frames " << measuredFrames << " (after " << warmupFrames << " warm-up frames)\n"
         << "frame_ms_median " << percentile(milliseconds, 50) << "\n"
         << "frame_ms_p95 " << percentile(milliseconds, 95) << "\n"
         << "frame_ms_max " << milliseconds.back() << "\n"
         << "processor_ms_per_frame " << processorMilliseconds / frames << " (every thread)\n"
         << "processor_ms_main_thread_per_frame mean "
         << (mainThreadSeconds[measuredFrames] - mainThreadSeconds[0]) * 1000.0 / frames << " median "
         << percentile(mainMilliseconds, 50) << " p95 " << percentile(mainMilliseconds, 95) << "\n"
         << "processor_ms_main_thread_outside_present_per_frame mean "
         << ((mainThreadSeconds[measuredFrames] - mainThreadSeconds[0]) -
             (mainThreadPresentSeconds[measuredFrames] - mainThreadPresentSeconds[0])) *
                1000.0 / frames
         << " median " << percentile(outsidePresentMilliseconds, 50) << " p95 "
         << percentile(outsidePresentMilliseconds, 95) << "\n";
  report.precision(2);
  report << "allocations_main_thread_per_frame mean "
         << static_cast<double>(mainThreadAllocations[measuredFrames] - mainThreadAllocations[0]) / frames
         << " median " << percentile(mainAllocations, 50) << " max " << mainAllocations.back() << "\n"
         << "allocations_all_threads_per_frame mean "
         << static_cast<double>(allThreadAllocations[measuredFrames] - allThreadAllocations[0]) / frames
         << " median " << percentile(allAllocations, 50) << " max " << allAllocations.back() << "\n"
         << residentMemoryLines();
}

} // namespace

void markFrameStart(GLFWwindow* window) {
  if (reported || drawTableRequested()) return;
  if (warmupFrames < 0) {
    warmupFrames = std::max(0, environmentNumber("KEL_BENCH_WARMUP", 300));
    measuredFrames = std::clamp(environmentNumber("KEL_BENCH_FRAMES", 2000), 1, maxMeasuredFrames);
  }
  const int index = marks++ - warmupFrames;
  if (index < 0) return;
  frameStarts[index] = Clock::now();
  if (index == 0) processorSecondsAtStart = processorSeconds();
  mainThreadSeconds[index] = threadProcessorSeconds();
  mainThreadPresentSeconds[index] = presentSecondsSoFar;
  mainThreadAllocations[index] = allocationsOnThisThread();
  allThreadAllocations[index] = allocationsOnAllThreads();
  if (index < measuredFrames) return;
  writeReport();
  reported = true;
  glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void markPresent(bool started) {
  if (started) {
    presentStartedAt = threadProcessorSeconds();
  } else {
    presentSecondsSoFar += threadProcessorSeconds() - presentStartedAt;
  }
}

void recordProbedDraws(Scene& scene) {
  if (drawTableRequested()) {
    recordTableFrame(scene);
  } else {
    drawScene(scene);
  }
}

namespace {

// The game's benchmark build links this file: its frames come through the probe.
const bool hooksSet = [] {
  frameHooks().frameStarted = markFrameStart;
  frameHooks().recordDraws = recordProbedDraws;
  frameHooks().presenting = markPresent;
  return true;
}();

} // namespace
