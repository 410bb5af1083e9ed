// Child processes with limits on address space, processor time and wall time.
#include "isolation/ChildProcess.h"

#include "log/LogSink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace {

// The exit code of a child whose work ran out of memory.
constexpr int outOfMemoryExitCode = 90;

// Set in a child once an allocation failed: libraries catch std::bad_alloc and report it as a
// failure of their own, but a child past its address space ran out of memory, whatever it did next.
bool allocationFailed = false;

// The child's new-handler: notes the failure and lets the allocation throw as usual.
void noteFailedAllocation() {
  allocationFailed = true;
  throw std::bad_alloc();
}

// The address space the process has mapped now, in bytes; 0 when it cannot be read.
std::uint64_t mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// In the child, first of all: it ends with its parent. A game killed during an import would
// otherwise leave the importer running to its processor-time limit, and a child blocked on a
// FIFO for ever. The signal comes when the thread that made the child ends; that thread waits
// for the child, so it is the caller's end. A parent that died before the request was made is
// seen in the parent's pid: the child then belongs to another process already.
void endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(EXIT_FAILURE);
}

// In the child: the limits, then the work, then the end. The caller's exit handlers (the
// framework's, the sanitizers' leak check) belong to the caller, so the child ends with _exit.
[[noreturn]] void runChild(const std::function<int(int)>& work, int resultWrite,
                           const ChildLimits& limits, std::uint64_t addressSpaceBytes) {
  // What a library writes to standard error as it dies (an assertion's text) is not the caller's
  // log: the outcome says what happened.
  const int nothing = open("/dev/null", O_RDWR);
  if (nothing >= 0) {
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDERR_FILENO);
  }
  const rlimit cpu = {static_cast<rlim_t>(limits.cpuSeconds),
                      static_cast<rlim_t>(limits.cpuSeconds) + 1};
  const rlimit noCore = {0, 0};
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow memory.
  const rlimit addressSpace = {addressSpaceBytes, addressSpaceBytes};
  setrlimit(RLIMIT_AS, &addressSpace);
#else
  (void)addressSpaceBytes;
#endif
  setrlimit(RLIMIT_CPU, &cpu);
  setrlimit(RLIMIT_CORE, &noCore);
  std::set_new_handler(noteFailedAllocation);
  int code = 0;
  try {
    code = work(resultWrite);
  } catch (const std::bad_alloc&) {
    code = outOfMemoryExitCode;
  }
  if (allocationFailed) code = outOfMemoryExitCode;
  logSink().flush();
  std::fflush(nullptr);
  _exit(code);
}

// Reads the child's result until it closes it or the wall time is up, then waits for its end.
ChildOutcome collectChild(pid_t child, int resultRead, const ChildLimits& limits) {
  ChildOutcome outcome = {};
  const auto deadline = std::chrono::steady_clock::now() + limits.wallTime;
  bool killed = false;
  bool saidTooMuch = false;
  char buffer[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      killed = true;
      break;
    }
    pollfd readable = {resultRead, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t got = read(resultRead, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (outcome.output.size() + static_cast<std::size_t>(got) > limits.outputBytes) {
      kill(child, SIGKILL);
      saidTooMuch = true;
      outcome.output.clear();
      break;
    }
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(resultRead);
  int status = 0;
  // The result closed; the child ends now, or is ended once the wall time is up.
  while (true) {
    const pid_t done = waitpid(child, &status, killed || saidTooMuch ? 0 : WNOHANG);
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
  if (saidTooMuch) {
    outcome.end = ChildOutcome::End::saidTooMuch;
  } else if (killed) {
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
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemoryExitCode) {
    outcome.end = ChildOutcome::End::outOfMemory;
    outcome.exitCode = outOfMemoryExitCode;
  } else {
    outcome.end = ChildOutcome::End::exited;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return outcome;
}

} // namespace

ChildOutcome runIsolated(const std::function<int(int resultDescriptor)>& work,
                         const ChildLimits& limits) {
  int result[2] = {-1, -1};
  if (pipe2(result, O_CLOEXEC) != 0) {
    ChildOutcome outcome = {};
    outcome.failure = std::string("no pipe: ") + std::strerror(errno);
    return outcome;
  }
  const std::uint64_t addressSpaceBytes = mappedBytes() + limits.addressSpaceBytes;
  // Written once by the caller only: the child gets a copy of any buffered text.
  logSink().flush();
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    ChildOutcome outcome = {};
    outcome.failure = std::string("no child: ") + std::strerror(errno);
    close(result[0]);
    close(result[1]);
    return outcome;
  }
  if (child == 0) {
    endWithParent(parent);
    close(result[0]);
    runChild(work, result[1], limits, addressSpaceBytes);
  }
  close(result[1]);
  return collectChild(child, result[0], limits);
}

bool writeResult(int resultDescriptor, const void* bytes, std::size_t count) {
  const auto* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t written = write(resultDescriptor, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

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
    case ChildOutcome::End::saidTooMuch:
      return what + " sent back more than " + std::to_string(limits.outputBytes >> 20) + " MiB";
    case ChildOutcome::End::couldNotStart: return what + " could not start: " + outcome.failure;
  }
  return {};
}
