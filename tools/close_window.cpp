// Closes a process's window the way a window manager's close button does:
//   kel_close_window <pid>   (DISPLAY names the server)
#include "x11/X11Client.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (argc != 2 || display == nullptr) {
    std::cerr << "usage: DISPLAY=:N kel_close_window <pid>\n";
    return 2;
  }
  const auto window = x11FindWindowOfProcess(display, static_cast<pid_t>(std::atol(argv[1])));
  if (!window) {
    std::cerr << "kel_close_window: no window of process " << argv[1] << "\n";
    return 1;
  }
  return x11RequestClose(display, window->window) ? 0 : 1;
}
