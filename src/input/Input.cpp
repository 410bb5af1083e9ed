// The window's keyboard, wheel and mouse read into the player's intent.
#include "input/Input.h"

#include <GLFW/glfw3.h>

#include <utility>

InputLayer::InputLayer(ControlBindings bindings)
    : bindings_(std::move(bindings)), actionOfKey_(GLFW_KEY_LAST + 1, Action::none) {
  for (std::size_t action = 0; action < bindings_.keys.size(); ++action) {
    for (int key : bindings_.keys[action]) {
      if (key >= 0 && key <= GLFW_KEY_LAST) actionOfKey_[key] = static_cast<Action>(action);
    }
  }
  // Escape always quits, whatever the bindings say.
  actionOfKey_[GLFW_KEY_ESCAPE] = Action::quit;
}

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
  event.action = key >= 0 && key <= GLFW_KEY_LAST ? actionOfKey_[static_cast<std::size_t>(key)]
                                                  : Action::none;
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

void InputLayer::onKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers) {
  auto* input = static_cast<InputLayer*>(glfwGetWindowUserPointer(window));
  if (input->keyObserver) input->keyObserver(key, scanCode, action, modifiers);
  input->key(key, action);
}

void InputLayer::onWheel(GLFWwindow* window, double xOffset, double yOffset) {
  auto* input = static_cast<InputLayer*>(glfwGetWindowUserPointer(window));
  if (input->wheelObserver) input->wheelObserver(xOffset, yOffset);
  input->wheel(yOffset);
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
