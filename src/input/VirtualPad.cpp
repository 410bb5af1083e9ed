// A pad read from a file or a FIFO.
#include "input/VirtualPad.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

VirtualPad::~VirtualPad() {
  if (fd_ >= 0) close(fd_);
}

bool VirtualPad::open(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) error = std::strerror(errno);
  return fd_ >= 0;
}

std::vector<PadSnapshot> VirtualPad::snapshots() {
  char buffer[4096];
  // Drains all that is waiting, so when several lines arrived since the last call only the newest
  // valid one shows. A line cut off between reads stays in partial_ and is completed by a later
  // read, even in a later call.
  while (fd_ >= 0) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break; // nothing more for now (EAGAIN), or no writer at the moment
    partial_.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = partial_.find('\n'); end != std::string::npos;
         end = partial_.find('\n')) {
      // The result is ignored: a malformed line changes nothing, so the state before it goes on
      // holding.
      parseVirtualPadLine(partial_.substr(0, end), connected_, state_);
      partial_.erase(0, end + 1);
    }
    // A writer that never ends its line must not grow this without end.
    if (partial_.size() > 4096) partial_.clear();
  }
  if (!connected_) return {};
  PadSnapshot pad;
  // Id and name stay constant because readPads takes a change of either as one pad going and
  // another coming.
  pad.joystick = 0;
  pad.name = "Virtual pad";
  pad.state = state_;
  return {pad};
}

bool parseVirtualPadLine(const std::string& line, bool& connected, GLFWgamepadstate& state) {
  if (line == "none") {
    connected = false;
    return true;
  }
  std::istringstream words(line);
  std::string buttons;
  // Parsed into a local first, so a line that fails at its last axis leaves the caller's state
  // untouched.
  GLFWgamepadstate read = {};
  if (!(words >> buttons) || buttons.size() != GLFW_GAMEPAD_BUTTON_LAST + 1) return false;
  for (std::size_t b = 0; b < buttons.size(); ++b) {
    if (buttons[b] != '0' && buttons[b] != '1') return false;
    read.buttons[b] = buttons[b] == '1' ? GLFW_PRESS : GLFW_RELEASE;
  }
  for (float& axis : read.axes) {
    if (!(words >> axis) || !std::isfinite(axis) || axis < -1.0f || axis > 1.0f) return false;
  }
  std::string more;
  // A seventh number or any trailing word rejects the line.
  if (words >> more) return false;
  connected = true;
  state = read;
  return true;
}
