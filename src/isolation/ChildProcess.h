// Work that a hostile file can break (an importer that recurses without end, a compiler that
// crashes, a loop, an allocation without bound) runs in a child process with limits, so that the
// worst it can do is end that child. The child is a program started with its arguments; what it
// writes to its standard output comes back to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The bounds of one child.
struct ChildLimits {
  std::uint64_t addressSpaceBytes = std::uint64_t{1} << 30; // its whole address space
  int cpuSeconds = 30;                                       // processor time
  std::chrono::milliseconds wallTime = std::chrono::seconds(60);
};

// The exit code a child's work ends with when it ran out of memory (see runChildWork).
inline constexpr int childOutOfMemoryExitCode = 90;

// How a child ended.
struct ChildOutcome {
  enum class End {
    exited,          // of its own accord; exitCode says how
    outOfMemory,     // it needed more than its address space allows
    tookTooLong,     // past its processor time or its wall time, and killed
    crashed,         // ended by a signal; signal says which
    couldNotStart,   // no child was made; failure says why
  };
  End end = End::couldNotStart;
  int exitCode = 0;
  int signal = 0;
  long long secondsAllowed = 0; // for tookTooLong: the limit it went past
  std::string output; // everything it wrote to its standard output
  std::string failure;
};

// Runs `command` (the program's path, then its arguments) as a child with the limits, and waits
// for it. Its standard error is the caller's; its standard input is empty.
ChildOutcome runChild(const std::vector<std::string>& command, const ChildLimits& limits);

// What went wrong with a child that did not exit on its own, in words for a log line ("the model
// importer crashed (signal 11)", "... needed more than 1024 MiB", "... took longer than 60 s");
// `what` names the work ("the model importer"). Empty for a child that exited.
std::string describeChildEnd(const ChildOutcome& outcome, const ChildLimits& limits,
                             const std::string& what);

// Runs a child's work: its return value is the exit code, and running out of memory ends it with
// childOutOfMemoryExitCode instead of an abort.
int runChildWork(int (*work)(int argc, char** argv), int argc, char** argv);
