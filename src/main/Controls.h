// What the player's intent does outside the world: the window (quit, fullscreen, the cursor),
// the display toggles, and the camera's look, zoom and toggles; the player's own actions go on to
// the world, event by event. The camera's state lives here (Camera.h turns it into the view).
#pragma once

#include "input/Intent.h"

#include <glm/glm.hpp>

#include <functional>

struct GLFWwindow;

// The camera's controls, one per game, owned by the entry.
struct ControlState {
  double yaw = 3.1415926 / 2;   // radians
  double pitch = 3.1415926 / 2; // radians from the +y axis: pi/2 looks horizontally
  float minPitch = static_cast<float>(3.1415926 / 4);
  float maxPitch = static_cast<float>(3.1415926 / 2);
  double cameraDistance = 5.0;
  double horizontalSensitivity = 3.14159 / 360; // radians per pixel: half a degree
  double verticalSensitivity = 3.14159 / 360;
  float horizontalLookScale = 0.75f;
  float verticalLookScale = 0.75f;
  double previousX = 0.0; // cursor position at the last mouse look
  double previousY = 0.0;
  bool invertVert = false;
  bool invertHor = false;
  bool freeCamera = false;
  bool lightCycle = false;
  glm::vec3 freeCameraTarget = glm::vec3(0.0f);
  glm::vec3 cameraOffset = glm::vec3(0.0f, 0.0f, 5.0f);
};

// Where the player's own actions go: the world in the game, a bare character in tests.
struct PlayerSide {
  std::function<void(const ActionEvent& event)> act;
  std::function<void(float radians)> turn;
  std::function<void(glm::vec2 stick, bool drives)> walkWithStick;
};

// Applies a frame's intent: each event in order (its window, display and camera effects, then the
// player's), a pad's walk, the wheel's zoom (10% a step, without limits), the mouse look, then a
// pad's look.
void applyIntent(const PlayerIntent& intent, GLFWwindow* window, ControlState& controls,
                 const PlayerSide& player);

// Turns yaw and pitch by the cursor's motion since the last call; the turn the player takes with
// it (0 while the free camera is on).
float applyMouseMotion(ControlState& controls, glm::dvec2 cursor);

// Turns yaw and pitch by a pad's look of this frame (radians, signs as the mouse's motion), with
// the same inversions; the turn the player takes with it (0 while the free camera is on).
float applyStickLook(ControlState& controls, glm::vec2 look);
