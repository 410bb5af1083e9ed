// A few window-system requests that tests and the demo make of the game's window, as a
// window manager or a player would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct X11WindowInfo {
  unsigned long window = 0; // the X window id
  int width = 0;
  int height = 0;
  std::string title;
  int x = 0; // where its top-left corner is on the screen
  int y = 0;
  bool viewable = false;   // mapped, and shown unless covered
  bool iconic = false;     // iconified by the window manager (its WM_STATE)
  bool fullscreen = false; // held fullscreen by the window manager (its _NET_WM_STATE)
  bool sizeFixed = false;  // its size hints allow no other size than its own
};

// An RGB picture of the whole screen, 8 bits a channel, rows top to bottom.
struct X11Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  struct Pixel {
    int r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
  };
  Pixel pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The window whose _NET_WM_PID is `pid`, if it exists on `display` yet, whatever its state; a
// window manager's frame around it is looked through.
std::optional<X11WindowInfo> x11FindWindowOfProcess(const std::string& display, pid_t pid);

// Whether a window manager runs on `display` and has said so (_NET_SUPPORTING_WM_CHECK).
bool x11WindowManagerRuns(const std::string& display);

// Removes what a window manager that ended left on the root window (the properties naming its
// check window and what it supported), so that clients started later see no window manager.
void x11ForgetEndedWindowManager(const std::string& display);

// Asks the window manager to hold the window fullscreen, or to let go, as a window manager's
// own fullscreen key or a pager does.
bool x11RequestFullscreen(const std::string& display, unsigned long window, bool fullscreen);

// Sends the window the WM_DELETE_WINDOW request that a window manager's close button sends.
bool x11RequestClose(const std::string& display, unsigned long window);

// Reads the whole screen of `display`.
std::optional<X11Screenshot> x11TakeScreenshot(const std::string& display);
