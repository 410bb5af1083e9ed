// Work that a hostile file can break (an importer that recurses without end, a compiler that
// crashes, a loop, an allocation without bound) runs in a child process with limits, so that the
// worst it can do is end that child. The child is a copy of the calling process (fork), so the
// work is any function of the caller's; what it writes to its result descriptor comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The bounds of one child.
struct ChildLimits {
  std::uint64_t addressSpaceBytes = std::uint64_t{1} << 30; // beyond what the caller has mapped
  int cpuSeconds = 30;                                       // processor time
  std::chrono::milliseconds wallTime = std::chrono::seconds(60);
  std::size_t outputBytes = std::size_t{256} << 20; // the most the caller takes back
};

// How a child ended.
struct ChildOutcome {
  enum class End {
    exited,          // of its own accord; exitCode says how
    outOfMemory,     // it needed more than its address space allows
    tookTooLong,     // past its processor time or its wall time, and killed
    crashed,         // ended by a signal; signal says which
    saidTooMuch,     // its result went past the caller's ceiling, and it was killed
    couldNotStart,   // no child was made; failure says why
  };
  End end = End::couldNotStart;
  int exitCode = 0;
  int signal = 0;
  long long secondsAllowed = 0; // for tookTooLong: the limit it went past
  std::string output;           // everything the work wrote to its result descriptor
  std::string failure;
};

// Runs `work` in a child with the limits and waits for it. The work writes its result to the
// descriptor it is given (writeResult); its return value is the child's exit code, and running
// out of memory (std::bad_alloc) ends it as outOfMemory. The child shares the caller's standard
// output, so what it logs appears in order; the caller's buffered output is written out before
// the child is made, so that nothing is written twice. Its standard input and error are empty. The child never returns into
// the caller's code: it ends without running the caller's exit handlers. A result longer than
// the limits allow ends the child as saidTooMuch, its output dropped. It never outlives the
// caller either: killed with SIGKILL when the caller ends, however the caller ends.
ChildOutcome runIsolated(const std::function<int(int resultDescriptor)>& work,
                         const ChildLimits& limits);

// Writes all of `bytes` to a child's result descriptor; false when the pipe refused them.
bool writeResult(int resultDescriptor, const void* bytes, std::size_t count);

// What went wrong with a child that did not exit on its own, in words for a log line ("the model
// importer crashed (signal 11)", "... needed more than 1024 MiB", "... took longer than 60 s");
// `what` names the work ("the model importer"). Empty for a child that exited.
std::string describeChildEnd(const ChildOutcome& outcome, const ChildLimits& limits,
                             const std::string& what);
