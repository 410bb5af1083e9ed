// A pad whose states come from a file or a FIFO instead of a device: how a pad demo is recorded
// on a machine without a pad (tools/demos/record-pad-demo.py writes the states as it plays). Each
// line is one state, which holds until the next: the fifteen buttons of GLFW's gamepad layout as
// fifteen 0s and 1s, then its six axes (left x, left y, right x, right y, left trigger, right
// trigger) as numbers, "010000000000000 0 -0.5 0.2 0 -1 -1"; the line "none" disconnects it.
#pragma once

#include "input/Gamepad.h"

#include <string>
#include <vector>

class VirtualPad {
public:
  VirtualPad() = default;
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // Opens the file without blocking (a FIFO with no writer yet is fine); false with the reason.
  bool open(const std::string& path, std::string& error);
  // The pads connected now: none, or the virtual pad in the state of the last whole line read.
  // Reads what the file holds by now, without waiting for more.
  std::vector<PadSnapshot> snapshots();

private:
  int fd_ = -1;
  std::string partial_;      // the start of a line whose end has not come yet
  bool connected_ = false;
  GLFWgamepadstate state_ = {};
};

// Reads one state line; false for a line that is not one (the state is then unchanged).
bool parseVirtualPadLine(const std::string& line, bool& connected, GLFWgamepadstate& state);
