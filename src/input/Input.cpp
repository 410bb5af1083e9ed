// The window's keyboard, wheel and mouse read into the player's intent.
#include "input/Input.h"

#include "input/Gamepad.h"
#include "input/VirtualPad.h"

#include <GLFW/glfw3.h>

#include <utility>

InputLayer::InputLayer(ControlBindings bindings)
    : bindings_(std::move(bindings)), pads_(std::make_unique<PadTracker>()) {}

InputLayer::~InputLayer() = default;

void InputLayer::useBindings(ControlBindings bindings) { bindings_ = std::move(bindings); }

void InputLayer::useVirtualPad(std::unique_ptr<VirtualPad> pad) { virtualPad_ = std::move(pad); }

void InputLayer::attach(GLFWwindow* window, bool replaying) {
  glfwSetWindowUserPointer(window, this);
  if (replaying) {
    glfwSetKeyCallback(window, onReplayKey);
    return;
  }
  glfwSetKeyCallback(window, onKey);
  glfwSetScrollCallback(window, onWheel);
}

void InputLayer::key(int key, int action) {
  ActionEvent event = {};
  event.action = actionOfKey(bindings_, key);
  if (action == GLFW_PRESS) {
    event.change = Change::pressed;
  } else if (action == GLFW_RELEASE) {
    event.change = Change::released;
  } else {
    event.change = Change::repeated;
  }
  pending_.events.push_back(event);
}

void InputLayer::wheel(double yOffset) { pending_.wheelSteps.push_back(yOffset); }

glm::dvec2 InputLayer::cursorOf(GLFWwindow* window) {
  glm::dvec2 cursor(0.0);
  glfwGetCursorPos(window, &cursor.x, &cursor.y);
  return cursor;
}

PlayerIntent InputLayer::takeIntent(glm::dvec2 cursor) {
  PlayerIntent intent = std::move(pending_);
  pending_ = {};
  intent.cursor = cursor;
  return intent;
}

PlayerIntent InputLayer::readDevices(GLFWwindow* window, double stepSeconds) {
  // The mouse's sensitivity scales the cursor itself, so the intent (and a demo of it) holds the
  // look the player asked for, whatever the sensitivity of the machine that replays it.
  PlayerIntent intent = takeIntent(cursorOf(window) * bindings_.mouseSensitivity);
  const PadFrame pad =
      readPads(*pads_, virtualPad_ ? virtualPad_->snapshots() : padSnapshots(), bindings_, stepSeconds);
  logPadChanges(pad.changes);
  intent.events.insert(intent.events.end(), pad.intent.events.begin(), pad.intent.events.end());
  intent.stickWalk = pad.intent.stickWalk;
  intent.stickLook = pad.intent.stickLook;
  intent.padDrives = pad.intent.padDrives;
  return intent;
}

void InputLayer::onKey(GLFWwindow* window, int key, int /*scanCode*/, int action,
                       int /*modifiers*/) {
  static_cast<InputLayer*>(glfwGetWindowUserPointer(window))->key(key, action);
}

void InputLayer::onWheel(GLFWwindow* window, double /*xOffset*/, double yOffset) {
  static_cast<InputLayer*>(glfwGetWindowUserPointer(window))->wheel(yOffset);
}

void InputLayer::onReplayKey(GLFWwindow* window, int key, int /*scanCode*/, int action,
                             int /*modifiers*/) {
  // The replay's world hears only the demo: Escape ends the replay without touching it.
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(window, 1);
}

void toggleCursorCapture(GLFWwindow* window) {
  const bool captured = glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
  glfwSetInputMode(window, GLFW_CURSOR, captured ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
}
