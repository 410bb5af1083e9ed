// What the player's intent does outside the world.
#include "main/Controls.h"

#include "input/Input.h"
#include "main/Window.h"
#include "render/Renderer.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

// The effects of an action pressed outside the world, before the player's own.
void applyPress(GLFWwindow* window, ControlState& controls, Action action) {
  switch (action) {
    // This only sets the window's close flag; the window stays open and the rest of this frame's
    // intent is still applied.
    case Action::quit: glfwSetWindowShouldClose(window, 1); break;
    case Action::wireframe: toggleWireframe(); break;
    case Action::cullMode: stepCullMode(); break;
    case Action::freeCamera: controls.freeCamera = !controls.freeCamera; break;
    case Action::invertHorizontal: controls.invertHor = !controls.invertHor; break;
    case Action::invertVertical: controls.invertVert = !controls.invertVert; break;
    case Action::fullscreen: toggleFullscreen(window); break;
    case Action::releaseCursor: toggleCursorCapture(window); break;
    case Action::lightCycle: controls.lightCycle = !controls.lightCycle; break;
    // Other actions have no effect here; applyIntent hands them to the player.
    default: break;
  }
}

} // namespace

// The events come first, so a toggle pressed in this frame already counts for its looks: switching
// the free camera on stops the player's turn at once. act and turn must be set, while
// walkWithStick may be empty.
void applyIntent(const PlayerIntent& intent, GLFWwindow* window, ControlState& controls,
                 const PlayerSide& player) {
  for (const ActionEvent& event : intent.events) {
    if (event.change == Change::pressed) applyPress(window, controls, event.action);
    player.act(event);
  }
  if (player.walkWithStick) player.walkWithStick(intent.stickWalk, intent.padDrives);
  // Steps multiply: from 5.0 one step gives 4.5 and the next 4.05. A step back from 4.5 gives
  // 4.95, not 5.0.
  for (double steps : intent.wheelSteps) controls.cameraDistance *= 1.0 - 0.1 * steps;
  // Called with the free camera on as well, since it also turns the view and remembers the cursor.
  const float turn = applyMouseMotion(controls, intent.cursor);
  if (!controls.freeCamera) player.turn(turn);
  // Without a pad's look nothing more turns: the keyboard's frames stay as they always were.
  if (intent.stickLook != glm::vec2(0.0f)) {
    const float stickTurn = applyStickLook(controls, intent.stickLook);
    if (!controls.freeCamera) player.turn(stickTurn);
  }
}

// The look is already in radians for this frame, so no sensitivity or scale is applied here,
// unlike for the mouse.
float applyStickLook(ControlState& controls, glm::vec2 look) {
  controls.yaw -= look.x;
  const double vertical = controls.invertVert ? -1.0 : 1.0;
  controls.pitch -= look.y * vertical;
  controls.pitch = std::clamp(static_cast<float>(controls.pitch), controls.minPitch,
                              controls.maxPitch);
  if (controls.freeCamera) return 0.0f;
  const double horizontal = controls.invertHor ? -1.0 : 1.0;
  // Horizontal inversion flips only the player's turn; yaw above moves the same way with or
  // without it.
  return static_cast<float>(-look.x * horizontal);
}

float applyMouseMotion(ControlState& controls, glm::dvec2 cursor) {
  const float dx = static_cast<float>(cursor.x - controls.previousX);
  const float dy = static_cast<float>(cursor.y - controls.previousY);
  // With the default settings, 10 pixels to the right lower yaw by 10 * 0.00873 * 0.75, about
  // 0.065 radians.
  controls.yaw -= dx * controls.horizontalSensitivity * controls.horizontalLookScale;
  const double vertical = controls.invertVert ? -1.0 : 1.0;
  controls.pitch -= dy * controls.verticalSensitivity * controls.verticalLookScale * vertical;
  float pitch = static_cast<float>(controls.pitch);
  // The limits hold for the free camera too. The default pitch lies at the upper one, so at first
  // it can only decrease.
  pitch = std::max(pitch, controls.minPitch);
  pitch = std::min(pitch, controls.maxPitch);
  controls.pitch = pitch;
  // Stored before the free camera's early return; otherwise the same motion would be counted again
  // in the next frame.
  controls.previousX = cursor.x;
  controls.previousY = cursor.y;
  if (controls.freeCamera) return 0.0f;
  const double horizontal = controls.invertHor ? -1.0 : 1.0;
  return static_cast<float>(-dx * controls.horizontalSensitivity * controls.horizontalLookScale *
                            horizontal);
}
