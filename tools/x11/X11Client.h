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

// The top-level window whose _NET_WM_PID is `pid`, if it is mapped on `display` yet.
std::optional<X11WindowInfo> x11FindWindowOfProcess(const std::string& display, pid_t pid);

// Sends the window the WM_DELETE_WINDOW request that a window manager's close button sends.
bool x11RequestClose(const std::string& display, unsigned long window);

// Reads the whole screen of `display`.
std::optional<X11Screenshot> x11TakeScreenshot(const std::string& display);
