// What the player asks for in one frame, whatever device it came from: the game's actions as
// they were pressed and released, in order, the mouse's position, the sticks and the wheel. The
// world and the renderer take this value; nothing outside the input layer reads a device.
#pragma once

#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// Everything a player can bind, and the actions that are always where they are (quit).
enum class Action : std::uint8_t {
  walkForward,
  walkBack,
  walkLeft,
  walkRight,
  run,
  jump,
  throwSword,
  spinLeft,
  spinRight,
  respawn,
  lightCycle,
  wireframe,
  cullMode,
  freeCamera,
  invertHorizontal,
  invertVertical,
  fullscreen,
  releaseCursor,
  quit,
  // A key no action is bound to: it changes nothing, but like every key it walks with the
  // current axes.
  none,
};
inline constexpr std::size_t actionCount = static_cast<std::size_t>(Action::none) + 1;

enum class Change : std::uint8_t { pressed, released, repeated };

struct ActionEvent {
  Action action = Action::none;
  Change change = Change::pressed;
};

struct PlayerIntent {
  std::vector<ActionEvent> events;         // in the order they came
  glm::dvec2 cursor = {0.0, 0.0};          // the mouse's position this frame, in pixels
  std::vector<double> wheelSteps;          // each wheel event's vertical steps, in order
  glm::vec2 stickWalk = {0.0f, 0.0f};      // a pad's walk: x right, y back (-1 forward .. 1 back),
                                           // past the dead zone, scaled back to 0..1
  glm::vec2 stickLook = {0.0f, 0.0f};      // a pad's look this frame, radians: x yaw, y pitch
  bool padDrives = false;                  // a pad is connected and drives the walk this frame
};
