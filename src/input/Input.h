// The input layer's face: the window's keyboard, wheel and mouse (and, through the same step,
// any other device) read into the player's intent once a frame. Nothing outside this layer reads
// GLFW's keys, buttons or cursor.
#pragma once

#include "input/Bindings.h"
#include "input/Intent.h"

#include <glm/vec2.hpp>

#include <memory>

struct GLFWwindow;
struct PadTracker;
class VirtualPad;

class InputLayer {
public:
  explicit InputLayer(ControlBindings bindings = defaultBindings());
  ~InputLayer();
  InputLayer(const InputLayer&) = delete;
  InputLayer& operator=(const InputLayer&) = delete;

  // The player's bindings from now on.
  void useBindings(ControlBindings bindings);
  // Takes the pads' states from `pad` instead of the pads connected.
  void useVirtualPad(std::unique_ptr<VirtualPad> pad);

  // Installs the key and wheel handlers on the window. While a demo is replayed the window's own
  // keys and wheel are not the player's input: only Escape is heard, and ends the replay.
  void attach(GLFWwindow* window, bool replaying);

  // A key or wheel event from elsewhere than the window (a demo), taken as the window's.
  void key(int key, int action);
  void wheel(double yOffset);

  // The mouse's position on the window, in pixels.
  static glm::dvec2 cursorOf(GLFWwindow* window);

  // The frame's intent: every key and wheel event since the last call, in order, with the cursor
  // given.
  PlayerIntent takeIntent(glm::dvec2 cursor);

  // The frame's intent from the window and the pads: the keys' and the wheel's events, then the
  // driving pad's, its sticks, and the window's cursor scaled by the mouse's sensitivity; a pad
  // that came or went is logged.
  PlayerIntent readDevices(GLFWwindow* window, double stepSeconds);

  const ControlBindings& bindings() const { return bindings_; }

private:
  static void onKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);
  static void onWheel(GLFWwindow* window, double xOffset, double yOffset);
  static void onReplayKey(GLFWwindow* window, int key, int scanCode, int action, int modifiers);

  ControlBindings bindings_;
  PlayerIntent pending_;
  std::unique_ptr<PadTracker> pads_; // the pads seen so far, and which one drives
  std::unique_ptr<VirtualPad> virtualPad_; // in place of the pads connected, when set
};

// Switches the cursor between captured (hidden, for mouse look) and free.
void toggleCursorCapture(GLFWwindow* window);
