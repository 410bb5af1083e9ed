// Gamepads read into the player's intent: the pure reading of pad states, and the thin part that
// asks GLFW for them.
#include "input/Gamepad.h"

#include "log/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int leftTriggerSlot = GLFW_GAMEPAD_BUTTON_LAST + 1;
constexpr int rightTriggerSlot = GLFW_GAMEPAD_BUTTON_LAST + 2;

// The slot of a bound pad button; -1 for a value that names none.
int slotOf(int button) {
  if (button >= 0 && button <= GLFW_GAMEPAD_BUTTON_LAST) return button;
  if (button == padLeftTriggerButton) return leftTriggerSlot;
  if (button == padRightTriggerButton) return rightTriggerSlot;
  return -1;
}

// For each button slot, the actions bound to it, in Action order.
using ActionsOfSlots = std::array<std::vector<Action>, padButtonSlots>;

ActionsOfSlots actionsOfSlots(const ControlBindings& bindings) {
  ActionsOfSlots actions;
  const std::size_t bound = std::min(bindings.padButtons.size(), actionCount);
  for (std::size_t index = 0; index < bound; ++index) {
    const Action action = static_cast<Action>(index);
    for (int button : bindings.padButtons[index]) {
      const int slot = slotOf(button);
      if (slot < 0) continue;
      std::vector<Action>& slotActions = actions[static_cast<std::size_t>(slot)];
      if (std::find(slotActions.begin(), slotActions.end(), action) == slotActions.end()) {
        slotActions.push_back(action);
      }
    }
  }
  return actions;
}

// Whether a trigger counts as held: past half its travel to go down, below 0.4 of it to go up.
bool triggerHeld(float axis, bool wasHeld) {
  const float travel = (axis + 1.0f) * 0.5f;
  return wasHeld ? travel >= triggerUpTravel : travel > triggerDownTravel;
}

// The pad's buttons this frame, the triggers judged against what they were.
std::array<bool, padButtonSlots> buttonsHeld(const GLFWgamepadstate& state,
                                             const std::array<bool, padButtonSlots>& before) {
  std::array<bool, padButtonSlots> held = {};
  for (int button = 0; button <= GLFW_GAMEPAD_BUTTON_LAST; ++button) {
    held[static_cast<std::size_t>(button)] = state.buttons[button] == GLFW_PRESS;
  }
  held[leftTriggerSlot] =
      triggerHeld(state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER], before[leftTriggerSlot]);
  held[rightTriggerSlot] =
      triggerHeld(state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER], before[rightTriggerSlot]);
  return held;
}

// A stick's position without its round dead zone: 0 inside it, and from its edge the distance
// past it scaled from (deadZone .. 1) to (0 .. 1), at most 1 (a square gate's corners reach
// 1.41), in the stick's own direction. Continuous at the edge, so a stick leaving the dead zone
// does not jump.
glm::vec2 pastDeadZone(float x, float y, double deadZone) {
  // The settings hold the dead zone within 0 .. 0.9; kept there so the scale stays finite.
  deadZone = std::clamp(deadZone, 0.0, 0.9);
  const double length = std::hypot(static_cast<double>(x), static_cast<double>(y));
  // Compared as the axes are given, in floats: a stick at 0.2f is on a dead zone of 0.2, not
  // past it.
  if (!(static_cast<float>(length) > static_cast<float>(deadZone))) {
    return {0.0f, 0.0f};  // a NaN axis reads as at rest too
  }
  const double scaled = std::min(1.0, (length - deadZone) / (1.0 - deadZone));
  return {static_cast<float>(x * scaled / length), static_cast<float>(y * scaled / length)};
}

using HeldActions = std::array<bool, actionCount>;

// The actions held while the given buttons are: each one that any of its buttons makes.
HeldActions actionsHeld(const std::array<bool, padButtonSlots>& slots,
                        const ActionsOfSlots& actions) {
  HeldActions held = {};
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    if (!slots[slot]) continue;
    for (Action action : actions[slot]) held[static_cast<std::size_t>(action)] = true;
  }
  return held;
}

// The events from `before` to `after`: the actions let go, then the actions taken, each in
// Action order.
void addEvents(std::vector<ActionEvent>& events, const HeldActions& before,
               const HeldActions& after) {
  for (std::size_t index = 0; index < actionCount; ++index) {
    if (before[index] && !after[index]) {
      events.push_back({static_cast<Action>(index), Change::released});
    }
  }
  for (std::size_t index = 0; index < actionCount; ++index) {
    if (!before[index] && after[index]) {
      events.push_back({static_cast<Action>(index), Change::pressed});
    }
  }
}

const PadSnapshot* snapshotOf(const std::vector<PadSnapshot>& snapshots, int joystick) {
  for (const PadSnapshot& snapshot : snapshots) {
    if (snapshot.joystick == joystick) return &snapshot;
  }
  return nullptr;
}

// A pad's name as a log line may carry it: a mapping file's name could hold control characters.
std::string printable(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

} // namespace

PadFrame readPads(PadTracker& tracker, const std::vector<PadSnapshot>& connectedNow,
                  const ControlBindings& bindings, double stepSeconds) {
  PadFrame frame;
  const ActionsOfSlots actions = actionsOfSlots(bindings);

  // The pads that went, in the order they had come. The driver's held actions are released now.
  std::vector<PadTracker::Pad> stayed;
  for (const PadTracker::Pad& pad : tracker.pads) {
    const PadSnapshot* snapshot = snapshotOf(connectedNow, pad.joystick);
    if (snapshot != nullptr && snapshot->name == pad.name) {
      stayed.push_back(pad);
      continue;
    }
    frame.changes.push_back({pad.joystick, false, {}});
    if (pad.joystick == tracker.driver) {
      addEvents(frame.intent.events, tracker.driverActions, HeldActions{});
      tracker.driver = -1;
      tracker.driverActions = {};
    }
  }

  // The pads that came, by joystick id, each with everything released.
  std::vector<const PadSnapshot*> came;
  for (const PadSnapshot& snapshot : connectedNow) {
    const bool known = std::any_of(stayed.begin(), stayed.end(), [&](const PadTracker::Pad& pad) {
      return pad.joystick == snapshot.joystick;
    });
    if (!known) came.push_back(&snapshot);
  }
  std::sort(came.begin(), came.end(), [](const PadSnapshot* a, const PadSnapshot* b) {
    return a->joystick < b->joystick;
  });
  for (const PadSnapshot* snapshot : came) {
    frame.changes.push_back({snapshot->joystick, true, snapshot->name});
    PadTracker::Pad pad;
    pad.joystick = snapshot->joystick;
    pad.name = snapshot->name;
    stayed.push_back(pad);
  }
  tracker.pads = std::move(stayed);

  for (PadTracker::Pad& pad : tracker.pads) {
    pad.held = buttonsHeld(snapshotOf(connectedNow, pad.joystick)->state, pad.held);
  }
  if (tracker.pads.empty()) return frame;

  // The first pad drives: a pad taking over starts from everything released.
  const PadTracker::Pad& driver = tracker.pads.front();
  if (tracker.driver != driver.joystick) {
    tracker.driver = driver.joystick;
    tracker.driverActions = {};
  }
  const HeldActions held = actionsHeld(driver.held, actions);
  addEvents(frame.intent.events, tracker.driverActions, held);
  tracker.driverActions = held;

  const GLFWgamepadstate& state = snapshotOf(connectedNow, driver.joystick)->state;
  const glm::vec2 walk = pastDeadZone(state.axes[GLFW_GAMEPAD_AXIS_LEFT_X],
                                      state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y], bindings.deadZone);
  // GLFW's stick y is -1 pushed up, which is the walk's forward.
  frame.intent.stickWalk = walk;
  frame.intent.padDrives = walk != glm::vec2(0.0f, 0.0f);
  const glm::vec2 look = pastDeadZone(state.axes[GLFW_GAMEPAD_AXIS_RIGHT_X],
                                      state.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y], bindings.deadZone);
  const double lookScale = stepSeconds * bindings.stickSensitivity;
  frame.intent.stickLook = {
      static_cast<float>(look.x * stickYawRadiansPerSecond * lookScale),
      static_cast<float>(look.y * stickPitchRadiansPerSecond * lookScale)};
  return frame;
}

std::vector<PadSnapshot> padSnapshots() {
  std::vector<PadSnapshot> snapshots;
  for (int joystick = GLFW_JOYSTICK_1; joystick <= GLFW_JOYSTICK_LAST; ++joystick) {
    if (glfwJoystickIsGamepad(joystick) != GLFW_TRUE) continue;
    PadSnapshot snapshot;
    snapshot.joystick = joystick;
    // A pad unplugged between the two calls reads as not connected.
    if (glfwGetGamepadState(joystick, &snapshot.state) != GLFW_TRUE) continue;
    const char* name = glfwGetGamepadName(joystick);
    snapshot.name = name != nullptr ? name : "";
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

void logPadChanges(const std::vector<PadChange>& changes) {
  for (const PadChange& change : changes) {
    const std::string pad = "Gamepad " + std::to_string(change.joystick + 1);
    logLine(LogLevel::info, "INPUT",
            change.connected ? pad + " connected: " + printable(change.name)
                             : pad + " disconnected");
  }
}

PadFrame readConnectedPads(PadTracker& tracker, const ControlBindings& bindings,
                           double stepSeconds) {
  PadFrame frame = readPads(tracker, padSnapshots(), bindings, stepSeconds);
  logPadChanges(frame.changes);
  return frame;
}
