// A demo written by a test instead of recorded from a player: a fixed step, fixed seeds and the
// keys, wheel and cursor a player would give, frame by frame, as format version 1 holds them.
// Replayed, they go through the game's input layer with its default bindings exactly as the
// window's input does, so a test can put the game in a state at a known frame.
#pragma once

#include "main/DemoFile.h"

#include <filesystem>
#include <vector>

class ScriptedDemo {
public:
  // Frames of 1/60 s each, seeded with fixed seeds, the cursor at the middle of the window, where
  // the game finds it when it captures the cursor.
  ScriptedDemo();

  // Frames with no input, the cursor where it was.
  void idle(int frames);
  // A key pressed in the next frame (GLFW key codes).
  void keyDown(int key);
  // A key released in the next frame.
  void keyUp(int key);
  // A key pressed in the next frame and released in the one after.
  void tap(int key);
  // The cursor moved by (dx, dy) in the next frame.
  void moveCursorBy(double dx, double dy);
  // The wheel turned by `steps` in the next frame (positive: up).
  void scroll(double steps);

  // Frames so far.
  int frames() const { return static_cast<int>(frames_.size()); }
  // Writes the demo with its digests, as the game would have recorded it; the digests are
  // unknown to a test, so none are written and a replay checks none.
  void write(const std::filesystem::path& path) const;

private:
  // Appends a frame holding `events`.
  void frame(std::vector<InputEvent> events);

  DemoHeader header_ = {};
  double cursorX_ = 0.0;
  double cursorY_ = 0.0;
  std::vector<DemoFrame> frames_;
};
