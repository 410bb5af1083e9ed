// A child for the isolation tests: does one thing a hostile file could make a library do.
//   print TEXT    writes TEXT and exits 0      exit CODE   exits with CODE
//   crash         aborts, as a failed assertion of a library does (a sanitized build would turn
//                 a segmentation fault into a report and an exit code of its own)
//   spin          loops for ever on the processor
//   sleep         waits for ever               allocate M  allocates and touches M MiB
#include "isolation/ChildProcess.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int work(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* value = argc > 2 ? argv[2] : "";
  if (mode == "print") {
    std::fputs(value, stdout);
    return 0;
  }
  if (mode == "exit") return std::atoi(value);
  if (mode == "crash") std::abort();
  if (mode == "spin") {
    volatile unsigned long turns = 0;
    while (true) turns = turns + 1UL;
  }
  if (mode == "sleep") {
    while (true) pause();
  }
  if (mode == "allocate") {
    std::vector<std::vector<char>> blocks;
    for (long i = 0; i < std::atol(value); ++i) blocks.emplace_back(std::size_t{1} << 20, 'x');
    return 0;
  }
  return 2;
}

} // namespace

int main(int argc, char** argv) { return runChildWork(work, argc, argv); }
