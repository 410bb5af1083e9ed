// The player's keyboard and mouse: the key and scroll handlers and the per-frame mouse look, and
// the input and camera state they change (Camera.h turns it into the view).
#pragma once

#include <glm/glm.hpp>

struct GLFWwindow;

// The input and camera state, one per process, changed by the handlers and the mouse look.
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
  int forwardAxis = 0;  // -1 W, +1 S
  int sidewaysAxis = 0; // -1 A, +1 D
  glm::vec3 freeCameraTarget = glm::vec3(0.0f);
  glm::vec3 cameraOffset = glm::vec3(0.0f, 0.0f, 5.0f);
};

extern ControlState controls;

// GLFW's key callback: toggles, movement axes and the player's actions.
void onKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);
// GLFW's scroll callback: zooms the camera by 10% a step, without limits.
void onScroll(GLFWwindow* window, double xOffset, double yOffset);
// Turns yaw and pitch by the cursor's motion since the last call and the player with it.
void applyMouseMotion(double x, double y);
// Mouse look, once a frame, from the cursor position of the frame (polled, or a demo's).
void updateMouseLook(glm::dvec2 cursor);
