// The player's keyboard and mouse.
#include "main/Controls.h"

#include "main/Window.h"
#include "render/Renderer.h"
#include "world/Player.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

ControlState controls;

namespace {

// The effects of a key pressed, in the order they are tested: one key may match twice (F5).
void applyPress(GLFWwindow* window, int key) {
  if (key == GLFW_KEY_ESCAPE) glfwSetWindowShouldClose(window, 1);
  if (key == GLFW_KEY_F1) toggleWireframe();
  if (key == GLFW_KEY_F2) stepCullMode();
  if (key == GLFW_KEY_F3) controls.freeCamera = !controls.freeCamera;
  if (key == GLFW_KEY_F4) controls.invertHor = !controls.invertHor;
  if (key == GLFW_KEY_F5) controls.invertVert = !controls.invertVert;
  if (key == GLFW_KEY_F11) toggleFullscreen(window);
  if (key == GLFW_KEY_LEFT_ALT) {
    const bool captured = glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
    glfwSetInputMode(window, GLFW_CURSOR, captured ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
  }
  if (key == GLFW_KEY_M) controls.lightCycle = !controls.lightCycle;
  if (key == GLFW_KEY_SPACE) playerJump();
  if (key == GLFW_KEY_R) playerRespawn();
  if (key == GLFW_KEY_E) playerSpin(-0.5f);
  if (key == GLFW_KEY_Q) playerSpin(0.5f);
  if (key == GLFW_KEY_W) controls.forwardAxis = -1;
  if (key == GLFW_KEY_S) controls.forwardAxis = 1;
  if (key == GLFW_KEY_A) controls.sidewaysAxis = -1;
  if (key == GLFW_KEY_D) controls.sidewaysAxis = 1;
  if (key == GLFW_KEY_LEFT_SHIFT) playerScaleWalkSpeed(4);
  if (key == GLFW_KEY_F) playerAttack();
  if (key == GLFW_KEY_F5) playerPlayFirstEffect();
}

// The effects of a key released: a release zeroes its axis whatever the other key's state.
void applyRelease(int key) {
  if (key == GLFW_KEY_W || key == GLFW_KEY_S) controls.forwardAxis = 0;
  if (key == GLFW_KEY_A || key == GLFW_KEY_D) controls.sidewaysAxis = 0;
  if (key == GLFW_KEY_LEFT_SHIFT) playerScaleWalkSpeed(1.0 / 4);
}

} // namespace

void onKey(GLFWwindow* window, int key, int /*scanCode*/, int action, int /*modifiers*/) {
  if (action == GLFW_PRESS) applyPress(window, key);
  if (action == GLFW_RELEASE) applyRelease(key);
  // Every event, repeats included, walks with the current axes.
  playerWalk(controls.sidewaysAxis, controls.forwardAxis);
}

void onScroll(GLFWwindow* /*window*/, double /*xOffset*/, double yOffset) {
  controls.cameraDistance *= 1.0 - 0.1 * yOffset;
}

void applyMouseMotion(double x, double y) {
  const float dx = static_cast<float>(x - controls.previousX);
  const float dy = static_cast<float>(y - controls.previousY);
  controls.yaw -= dx * controls.horizontalSensitivity * controls.horizontalLookScale;
  const double vertical = controls.invertVert ? -1.0 : 1.0;
  controls.pitch -= dy * controls.verticalSensitivity * controls.verticalLookScale * vertical;
  float pitch = static_cast<float>(controls.pitch);
  pitch = std::max(pitch, controls.minPitch);
  pitch = std::min(pitch, controls.maxPitch);
  controls.pitch = pitch;
  controls.previousX = x;
  controls.previousY = y;
  if (!controls.freeCamera) {
    const double horizontal = controls.invertHor ? -1.0 : 1.0;
    playerTurn(static_cast<float>(-dx * controls.horizontalSensitivity *
                                         controls.horizontalLookScale * horizontal));
  }
}

void updateMouseLook(glm::dvec2 cursor) { applyMouseMotion(cursor.x, cursor.y); }
