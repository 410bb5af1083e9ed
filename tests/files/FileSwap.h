// A data file changed right after the game has read it, through readDataFile's hook: the game
// must use the bytes it read, never what took the file's place, and must not block on a FIFO
// renamed over it. Shared by the tests of every reader of data files.
#pragma once

#include "files/DataFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// What is renamed over the file once it has been read.
enum class Swap {
  otherBytes, // a regular file holding other bytes
  fifo,       // a FIFO nobody writes: opening it to read would wait for ever
};

// The case's name for messages and test lists.
inline const char* swapName(Swap swap) { return swap == Swap::otherBytes ? "OtherBytes" : "Fifo"; }

// For its scope: right after the first read of `path`, `swap` takes its place (with `otherBytes`
// for Swap::otherBytes).
class SwapAfterRead {
public:
  SwapAfterRead(const std::string& path, Swap swap, const std::string& otherBytes) {
    setDataFileReadHook([this, path, swap, otherBytes](const std::string& readPath) {
      if (readPath != path || swaps_ > 0) return;
      // Nothing is thrown from here: the hook may run inside a library's C code (Lua's). A swap
      // that fails is not counted, and the test's count of swaps says so.
      const std::string beside = path + ".swap";
      if (swap == Swap::fifo) {
        if (mkfifo(beside.c_str(), 0644) != 0) return;
      } else {
        std::ofstream(beside, std::ios::binary | std::ios::trunc) << otherBytes;
      }
      if (std::rename(beside.c_str(), path.c_str()) == 0) ++swaps_;
    });
  }
  ~SwapAfterRead() { setDataFileReadHook(nullptr); }
  SwapAfterRead(const SwapAfterRead&) = delete;
  SwapAfterRead& operator=(const SwapAfterRead&) = delete;

  // How many times the file was swapped: 1 once the game has read it.
  int swaps() const { return swaps_; }

private:
  int swaps_ = 0;
};
