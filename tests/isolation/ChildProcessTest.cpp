// Children with limits: whatever the child does (crash, loop, sleep, allocate without end), the
// caller gets one outcome and words for it, and goes on.
#include "isolation/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Limits a child overruns at once when it goes wrong. The wall time is far past the processor
// time, so that on a busy machine a spinning child still ends by the latter.
ChildLimits tightLimits(int cpuSeconds = 1,
                        std::chrono::milliseconds wallTime = std::chrono::seconds(120)) {
  ChildLimits limits = {};
  limits.addressSpaceBytes = std::uint64_t{256} << 20;
  limits.cpuSeconds = cpuSeconds;
  limits.wallTime = wallTime;
  return limits;
}

// The things a hostile file can make a library do.
int crash(int) { std::abort(); } // as a failed assertion does; a sanitized build would turn a
                                 // segmentation fault into a report and an exit code of its own
int spin(int) {
  volatile unsigned long turns = 0;
  while (true) turns = turns + 1UL;
}
int sleepForEver(int) {
  while (true) pause();
}
#if !defined(__SANITIZE_ADDRESS__)
// Touching the memory takes processor time of its own, however fast the machine.
int allocateFourGigabytes(int) {
  std::vector<std::vector<char>> blocks;
  for (int i = 0; i < 4096; ++i) blocks.emplace_back(std::size_t{1} << 20, 'x');
  return 0;
}
// As a library does that reports the failed allocation as a failure of its own.
int allocateAndSwallowTheFailure(int) {
  try {
    allocateFourGigabytes(0);
  } catch (const std::bad_alloc&) {
    return 3;
  }
  return 0;
}
#endif

} // namespace

TEST(ChildProcess, ResultAndExitCodeComeBack) {
  const std::string words = "spir-v words";
  const ChildOutcome written = runIsolated(
      [&](int result) { return writeResult(result, words.data(), words.size()) ? 0 : 1; },
      tightLimits());
  EXPECT_EQ(written.end, ChildOutcome::End::exited);
  EXPECT_EQ(written.exitCode, 0);
  EXPECT_EQ(written.output, words);
  EXPECT_EQ(describeChildEnd(written, tightLimits(), "the compiler"), "");

  const ChildOutcome failed = runIsolated([](int) { return 7; }, tightLimits());
  EXPECT_EQ(failed.end, ChildOutcome::End::exited);
  EXPECT_EQ(failed.exitCode, 7);
}

TEST(ChildProcess, AResultLargerThanThePipeComesBackWhole) {
  std::vector<std::uint32_t> words(1 << 20);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
  const ChildOutcome outcome = runIsolated(
      [&](int result) { return writeResult(result, words.data(), words.size() * 4) ? 0 : 1; },
      tightLimits(10));
  ASSERT_EQ(outcome.end, ChildOutcome::End::exited);
  ASSERT_EQ(outcome.output.size(), words.size() * 4);
  EXPECT_EQ(std::memcmp(outcome.output.data(), words.data(), outcome.output.size()), 0);
}

TEST(ChildProcess, EveryWayAChildCanGoWrongIsOneOutcomeInWords) {
  struct Case {
    const char* name;
    int (*work)(int);
    ChildLimits limits;
    ChildOutcome::End end;
    std::string words;
  };
  const Case cases[] = {
      {"crash", crash, tightLimits(), ChildOutcome::End::crashed,
       "the model importer crashed (signal " + std::to_string(SIGABRT) + ")"},
      {"spin", spin, tightLimits(), ChildOutcome::End::tookTooLong,
       "the model importer took longer than 1 s"},
      // Waiting uses no processor time: the wall time ends it.
      {"sleep", sleepForEver, tightLimits(1, std::chrono::seconds(1)),
       ChildOutcome::End::tookTooLong, "the model importer took longer than 1 s"},
#if !defined(__SANITIZE_ADDRESS__)
      {"allocate", allocateFourGigabytes, tightLimits(60), ChildOutcome::End::outOfMemory,
       "the model importer needed more than 256 MiB"},
      {"allocate and swallow", allocateAndSwallowTheFailure, tightLimits(60),
       ChildOutcome::End::outOfMemory, "the model importer needed more than 256 MiB"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = runIsolated(c.work, c.limits);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(describeChildEnd(outcome, c.limits, "the model importer"), c.words);
  }
}

TEST(ChildProcess, WhatTheCallerHadNotYetWrittenIsWrittenOnce) {
  // The test's output goes to a file, so the standard output is fully buffered like the game's
  // under the test rig.
  char path[] = "/tmp/kel-child-output-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  const int savedOutput = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  std::printf("before ");
  const ChildOutcome outcome = runIsolated(
      [](int) {
        std::printf("child ");
        return 0;
      },
      tightLimits());
  std::printf("after");
  std::fflush(stdout);
  dup2(savedOutput, STDOUT_FILENO);
  close(savedOutput);
  EXPECT_EQ(outcome.end, ChildOutcome::End::exited);

  std::string written(64, '\0');
  written.resize(static_cast<std::size_t>(pread(file, written.data(), written.size(), 0)));
  close(file);
  unlink(path);
  EXPECT_EQ(written, "before child after");
}
