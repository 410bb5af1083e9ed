// The input layer's face: the window's keyboard, wheel and mouse (and, through the same step,
// any other device) read into the player's intent once a frame. Nothing outside this layer reads
// GLFW's keys, buttons or cursor.
#pragma once

#include "input/Bindings.h"
#include "input/Intent.h"

#include <glm/vec2.hpp>

#include <functional>

struct GLFWwindow;

class InputLayer {
public:
  explicit InputLayer(ControlBindings bindings = defaultBindings());

  // Installs the key and wheel handlers on the window. While a demo is replayed the window's own
  // keys and wheel are not the player's input: only Escape is heard, and ends the replay.
  void attach(GLFWwindow* window, bool replaying);

  // Hears every key and wheel event the window delivers, as it delivers it (the demo recorder).
  std::function<void(int key, int scanCode, int action, int modifiers)> keyObserver;
  std::function<void(double xOffset, double yOffset)> wheelObserver;

  // A key or wheel event from elsewhere than the window (a demo), taken as the window's.
  void key(int key, int action);
  void wheel(double yOffset);

  // The mouse's position on the window, in pixels.
  static glm::dvec2 cursorOf(GLFWwindow* window);

  // The frame's intent: every event since the last call, in order, with the cursor given.
  PlayerIntent takeIntent(glm::dvec2 cursor);

  const ControlBindings& bindings() const { return bindings_; }

private:
  static void onKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);
  static void onWheel(GLFWwindow* window, double xOffset, double yOffset);
  static void onReplayKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);

  ControlBindings bindings_;
  std::vector<Action> actionOfKey_; // indexed by GLFW key code; Action::none where unbound
  PlayerIntent pending_;
};

// Switches the cursor between captured (hidden, for mouse look) and free.
void toggleCursorCapture(GLFWwindow* window);
