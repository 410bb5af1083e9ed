// Child processes with limits on address space, processor time and wall time.
#include "isolation/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The argument vector execv wants, pointing into `command`.
std::vector<char*> argumentPointers(const std::vector<std::string>& command) {
  // The pointers borrow the strings' own storage, so `command` must outlive the result and stay
  // unchanged. execv finds the end of the list by the null pointer.
  std::vector<char*> pointers;
  for (const std::string& argument : command) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeChild(const std::vector<char*>& argv, int outputWrite,
                              const ChildLimits& limits) {
  const int nothing = open("/dev/null", O_RDONLY);
  // The copies dup2 makes do not inherit close-on-exec, so they survive execv while the pipe's
  // original descriptors close there. Standard error stays the parent's.
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  dup2(outputWrite, STDOUT_FILENO);
  const rlimit addressSpace = {limits.addressSpaceBytes, limits.addressSpaceBytes};
  // The hard limit lies one second above the soft one: with cpuSeconds 10, SIGXCPU comes at 10
  // seconds of processor time and SIGKILL at 11 if the child carries on.
  const rlimit cpu = {static_cast<rlim_t>(limits.cpuSeconds),
                      static_cast<rlim_t>(limits.cpuSeconds) + 1};
  const rlimit noCore = {0, 0};
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow memory before main.
  setrlimit(RLIMIT_AS, &addressSpace);
#endif
  setrlimit(RLIMIT_CPU, &cpu);
  setrlimit(RLIMIT_CORE, &noCore);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent; runChild then sees an ordinary exit with code 127, not couldNotStart.
  _exit(127);
}

} // namespace

// Works in three stages: start the child with its standard output on a pipe, collect that output
// until it closes or the deadline passes, then reap the child and sort its status into an outcome.
// One deadline covers both the reading and the reaping.
ChildOutcome runChild(const std::vector<std::string>& command, const ChildLimits& limits) {
  ChildOutcome outcome = {};
  if (command.empty()) {
    outcome.failure = "no program given";
    return outcome;
  }
  int output[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0) {
    outcome.failure = std::string("no pipe: ") + std::strerror(errno);
    return outcome;
  }
  // Built before the fork, because allocating memory in the child is not safe if another thread
  // held the allocator's lock at that moment.
  const std::vector<char*> argv = argumentPointers(command);
  const pid_t child = fork();
  if (child < 0) {
    outcome.failure = std::string("no child: ") + std::strerror(errno);
    close(output[0]);
    close(output[1]);
    return outcome;
  }
  if (child == 0) becomeChild(argv, output[1], limits);
  // The parent must drop its own write end, or read would never report end of file after the child
  // exits.
  close(output[1]);

  // Reads until the child closes its output or the wall time is up.
  const auto deadline = std::chrono::steady_clock::now() + limits.wallTime;
  bool killed = false;
  char buffer[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is cut to whole milliseconds, so less than one millisecond left already
    // counts as none.
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      killed = true;
      break;
    }
    pollfd readable = {output[0], POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timed-out poll goes round again, so that the deadline check above does the killing.
    if (ready == 0) continue;
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  // The output closed; the child ends now, or is ended once the wall time is up.
  while (true) {
    // After a kill the wait may block, since SIGKILL cannot be caught. Otherwise the child may
    // have closed its output and still be running, so it is checked about once a millisecond
    // against the deadline.
    const pid_t done = waitpid(child, &status, killed ? 0 : WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(child, SIGKILL);
        killed = true;
      } else {
        usleep(1000);
      }
    }
  }
  // Tested before the signal, because the parent's own SIGKILL would otherwise read as the
  // processor-time limit and report cpuSeconds instead of the wall time.
  if (killed) {
    outcome.end = ChildOutcome::End::tookTooLong;
    outcome.secondsAllowed = std::chrono::duration_cast<std::chrono::seconds>(limits.wallTime).count();
  } else if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    outcome.signal = signal;
    // The processor-time limit ends the child with SIGXCPU, or SIGKILL at its hard limit.
    if (signal == SIGXCPU || signal == SIGKILL) {
      outcome.end = ChildOutcome::End::tookTooLong;
      outcome.secondsAllowed = limits.cpuSeconds;
    } else {
      outcome.end = ChildOutcome::End::crashed;
    }
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == childOutOfMemoryExitCode) {
    outcome.end = ChildOutcome::End::outOfMemory;
    outcome.exitCode = childOutOfMemoryExitCode;
  } else {
    outcome.end = ChildOutcome::End::exited;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return outcome;
}

// An ordinary exit gives an empty string whatever its code, so callers must look at exitCode
// themselves. The shift by 20 turns bytes into whole MiB: 536870912 becomes 512.
std::string describeChildEnd(const ChildOutcome& outcome, const ChildLimits& limits,
                             const std::string& what) {
  switch (outcome.end) {
    case ChildOutcome::End::exited: return {};
    case ChildOutcome::End::outOfMemory:
      return what + " needed more than " + std::to_string(limits.addressSpaceBytes >> 20) + " MiB";
    case ChildOutcome::End::tookTooLong:
      return what + " took longer than " + std::to_string(outcome.secondsAllowed) + " s";
    case ChildOutcome::End::crashed:
      return what + " crashed (signal " + std::to_string(outcome.signal) + ")";
    case ChildOutcome::End::couldNotStart: return what + " could not start: " + outcome.failure;
  }
  return {};
}

// The child's side of the out-of-memory report: the code returned here must become the process's
// exit status for runChild to recognise it. Other exceptions pass through to the caller.
int runChildWork(int (*work)(int argc, char** argv), int argc, char** argv) {
  try {
    return work(argc, argv);
  } catch (const std::bad_alloc&) {
    return childOutOfMemoryExitCode;
  }
}
