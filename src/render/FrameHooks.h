// Where a benchmark build of the game looks in on its frames. The game itself sets no hook: its
// frames, its behaviour and its log are exactly as they are without them.
#pragma once

struct GLFWwindow;
struct Scene;

struct FrameHooks {
  // Called at the start of every frame, before its input is polled.
  void (*frameStarted)(GLFWwindow* window) = nullptr;
  // Records the frame's draws in place of the game's own.
  void (*recordDraws)(Scene& scene) = nullptr;
  // Called just before the frame is handed to the driver's present and just after it returns.
  void (*presenting)(bool started) = nullptr;
};

// The process's hooks: empty in the game, set by a benchmark program before main runs.
FrameHooks& frameHooks();
