// Measures the game's start-up on the X server named by DISPLAY:
//   kel_render_bench <game binary>
// It starts the game in the current directory, times how long it takes until the window first
// shows a presented frame (the window's corner pixel is no longer the black of a window nothing
// has been presented to: the level covers that corner with scenery, not with the sky), then
// closes the window like a window manager and waits for the exit. The frame rate is the
// timedemo's (render-bench.sh).
// Nothing is asserted: the figures are printed.
#include "x11/X11Client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the X server shows in a window before anything has been presented to it.
constexpr unsigned long unpresentedPixel = 0x000000;

// Starts the game with its standard output on a pipe; returns its pid and the read end.
std::pair<pid_t, FILE*> startGame(const std::string& binary) {
  int pipeEnds[2] = {-1, -1};
  if (pipe(pipeEnds) != 0) return {-1, nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  return {pid, fdopen(pipeEnds[0], "r")};
}

// The colour of one pixel of a window, or nothing when it cannot be read.
std::optional<unsigned long> windowPixel(Display* display, unsigned long window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  const char* displayName = std::getenv("DISPLAY");
  if (argc < 2 || displayName == nullptr) {
    std::cerr << "usage: DISPLAY=:N kel_render_bench <game binary>\n";
    return 2;
  }
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) {
    std::cerr << "kel_render_bench: cannot open display " << displayName << "\n";
    return 1;
  }

  const Clock::time_point start = Clock::now();
  const auto [pid, output] = startGame(argv[1]);
  if (pid < 0 || output == nullptr) {
    std::cerr << "kel_render_bench: cannot start " << argv[1] << "\n";
    return 1;
  }

  // Polling a single pixel keeps the measurement from slowing the game down noticeably.
  std::optional<X11WindowInfo> window;
  double windowSeconds = -1.0, firstFrameSeconds = -1.0;
  while (secondsSince(start) < 300.0 && firstFrameSeconds < 0.0) {
    if (!window) {
      window = x11FindWindowOfProcess(displayName, pid);
      if (window) windowSeconds = secondsSince(start);
    } else if (const auto pixel = windowPixel(display, window->window, 2, 2);
               pixel && *pixel != unpresentedPixel) {
      firstFrameSeconds = secondsSince(start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  char line[4096];
  if (window) x11RequestClose(displayName, window->window);
  while (std::fgets(line, sizeof line, output)) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  XCloseDisplay(display);

  std::printf("window mapped after        %.3f s\n", windowSeconds);
  std::printf("first presented frame after %.3f s\n", firstFrameSeconds);
  std::printf("game exit status           %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return firstFrameSeconds < 0.0 ? 1 : 0;
}
