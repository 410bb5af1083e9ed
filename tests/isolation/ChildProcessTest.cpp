// Children with limits: whatever the child does (crash, loop, sleep, allocate without end), the
// caller gets one outcome and words for it, and goes on.
#include "isolation/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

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

ChildOutcome runHelper(const std::vector<std::string>& arguments, const ChildLimits& limits) {
  std::vector<std::string> command = {KEL_CHILD_HELPER};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runChild(command, limits);
}

} // namespace

TEST(ChildProcess, OutputAndExitCodeComeBack) {
  const ChildOutcome printed = runHelper({"print", "spir-v words"}, tightLimits());
  EXPECT_EQ(printed.end, ChildOutcome::End::exited);
  EXPECT_EQ(printed.exitCode, 0);
  EXPECT_EQ(printed.output, "spir-v words");
  EXPECT_EQ(describeChildEnd(printed, tightLimits(), "the compiler"), "");

  const ChildOutcome failed = runHelper({"exit", "7"}, tightLimits());
  EXPECT_EQ(failed.end, ChildOutcome::End::exited);
  EXPECT_EQ(failed.exitCode, 7);
}

TEST(ChildProcess, EveryWayAChildCanGoWrongIsOneOutcomeInWords) {
  struct Case {
    std::vector<std::string> arguments;
    ChildLimits limits;
    ChildOutcome::End end;
    std::string words;
  };
  const Case cases[] = {
      {{"crash"}, tightLimits(), ChildOutcome::End::crashed,
       "the model importer crashed (signal " + std::to_string(SIGABRT) + ")"},
      {{"spin"}, tightLimits(), ChildOutcome::End::tookTooLong,
       "the model importer took longer than 1 s"},
      // Waiting uses no processor time: the wall time ends it.
      {{"sleep"}, tightLimits(1, std::chrono::seconds(1)), ChildOutcome::End::tookTooLong,
       "the model importer took longer than 1 s"},
#if !defined(__SANITIZE_ADDRESS__)
      // Touching the memory takes processor time of its own, however fast the machine.
      {{"allocate", "4096"}, tightLimits(60), ChildOutcome::End::outOfMemory,
       "the model importer needed more than 256 MiB"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ChildOutcome outcome = runHelper(c.arguments, c.limits);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(describeChildEnd(outcome, c.limits, "the model importer"), c.words);
  }
}

TEST(ChildProcess, AProgramThatCannotRunEndsWithoutHangingTheCaller) {
  const ChildOutcome outcome = runChild({"/nonexistent/helper"}, tightLimits());
  EXPECT_EQ(outcome.end, ChildOutcome::End::exited);
  EXPECT_EQ(outcome.exitCode, 127);
}
