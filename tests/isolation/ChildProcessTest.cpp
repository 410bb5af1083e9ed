// Children with limits: whatever the child does (crash, loop, sleep, allocate without end), the
// caller gets one outcome and words for it, and goes on.
#include "isolation/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
// Sends back without end.
int talkForEver(int result) {
  const std::string chunk(65536, 'x');
  while (writeResult(result, chunk.data(), chunk.size())) {
  }
  return 0;
}
// Limits whose result ceiling is 1 MiB.
ChildLimits quietLimits() {
  ChildLimits limits = tightLimits(60);
  limits.outputBytes = std::size_t{1} << 20;
  return limits;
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

// Reads exactly `count` bytes, or fewer at the pipe's end.
std::size_t readAll(int descriptor, void* bytes, std::size_t count) {
  auto* next = static_cast<char*>(bytes);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t read = ::read(descriptor, next + got, count - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got;
}

// Whether the pipe's every writer has gone within `bound` (an upper bound for a failure, not a
// wait for the outcome: the end of the pipe is the outcome).
bool writersGone(int readEnd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char byte = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable = {readEnd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(readEnd, &byte, 1);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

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
      // Its result is dropped: the caller never holds more than the ceiling.
      {"talk", talkForEver, quietLimits(), ChildOutcome::End::saidTooMuch,
       "the model importer sent back more than 1 MiB"},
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
    EXPECT_LE(outcome.output.size(), c.limits.outputBytes);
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

// A child never outlives the game: when the game is killed while a child works (spinning, or
// blocked on a FIFO nobody will write), the child ends with it. The game here is an intermediate
// process; the child holds the write end of a pipe the test reads, whose end is the child's end.
TEST(ChildProcess, ChildEndsWhenTheCallerIsKilled) {
  char folderTemplate[] = "/tmp/kel-child-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path scratch = folderTemplate;
  const std::string fifo = (scratch / "nobody-writes").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    int (*work)(const std::string& fifo);
  } cases[] = {
      {"spinning", [](const std::string&) { return spin(0); }},
      {"blocked on a FIFO", [](const std::string& path) {
         char byte = 0;
         const int reader = open(path.c_str(), O_RDONLY); // waits for a writer for ever
         return static_cast<int>(read(reader, &byte, 1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int witness[2] = {-1, -1};
    ASSERT_EQ(pipe(witness), 0);
    const pid_t game = fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
      close(witness[0]);
      const auto work = c.work;
      runIsolated(
          [&](int) {
            const pid_t self = getpid();
            if (write(witness[1], &self, sizeof self) != sizeof self) return 1;
            return work(fifo);
          },
          tightLimits(120, std::chrono::seconds(300)));
      _exit(0);
    }
    close(witness[1]);
    pid_t child = 0;
    ASSERT_EQ(readAll(witness[0], &child, sizeof child), sizeof child) << "the child did not start";
    ASSERT_EQ(kill(game, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(game, &status, 0), game);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const bool childEnded = writersGone(witness[0], std::chrono::seconds(30));
    EXPECT_TRUE(childEnded) << "the child " << child << " outlived the game";
    if (!childEnded) kill(child, SIGKILL);
    close(witness[0]);
  }
  std::filesystem::remove_all(scratch);
}
