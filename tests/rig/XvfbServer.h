// A private X server for tests: started on a display the server picks, ended with the test.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
  // Starts Xvfb with a 1280x800x24 screen and waits until it accepts clients; throws on failure.
  XvfbServer();
  // Ends the server this object started, and only that one.
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The DISPLAY value for clients, for example ":7".
  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};
