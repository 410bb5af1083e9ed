// A real window manager (openbox) on a private X server, with window rules of a test's choosing,
// ended with the test.
#pragma once

#include "XvfbServer.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

class WindowManager {
public:
  // Starts openbox on `server` with `applicationRules`, the <application> elements of its
  // configuration (for example a window that starts fullscreen), and waits until it manages
  // windows; throws when it does not.
  explicit WindowManager(const XvfbServer& server, const std::string& applicationRules = {});
  // Ends the window manager; the windows it managed stay on the server.
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

private:
  std::string display_;
  pid_t pid_ = -1;
  std::filesystem::path configuration_;
};
