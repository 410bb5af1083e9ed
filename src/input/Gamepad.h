// Gamepads read into the player's intent: each frame's pad states, compared with the last
// frame's, give the pad's share of the intent (its actions' presses and releases, the walk of the
// left stick and the look of the right one). The reading is a pure function of the states, so a
// table of states tests it; only padSnapshots and readConnectedPads call GLFW.
#pragma once

#include "input/Bindings.h"
#include "input/Intent.h"

#include <GLFW/glfw3.h>

#include <array>
#include <string>
#include <vector>

// A pad's buttons as the intent sees them: GLFW's fifteen gamepad buttons, then the left and
// right triggers read as buttons.
inline constexpr int padButtonSlots = GLFW_GAMEPAD_BUTTON_LAST + 1 + 2;

// A trigger counts as held once past half its travel, and as let go below 0.4 of it, so a
// trigger resting near the middle does not flicker. GLFW's trigger axes run from -1 (released) to
// 1 (full); a pad without the axis reports 0, which is half the travel and so never held.
inline constexpr float triggerDownTravel = 0.5f;
inline constexpr float triggerUpTravel = 0.4f;

// How fast a stick pushed all the way turns the view, before the player's stick sensitivity:
// half a turn a second across, a third of a turn up and down.
inline constexpr double stickYawRadiansPerSecond = 3.14159265358979323846;
inline constexpr double stickPitchRadiansPerSecond = 3.14159265358979323846 * 2.0 / 3.0;

// One connected gamepad as GLFW gave it this frame.
struct PadSnapshot {
  int joystick = 0;             // GLFW's joystick id (GLFW_JOYSTICK_1 is 0)
  std::string name;             // the name its mapping gives it
  GLFWgamepadstate state = {};  // its buttons and axes this frame
};

// What the pad layer remembers between frames.
struct PadTracker {
  struct Pad {
    int joystick = 0;
    std::string name;
    std::array<bool, padButtonSlots> held = {};  // its buttons (triggers with hysteresis)
  };
  std::vector<Pad> pads;  // the connected pads in the order they connected; the first drives
  int driver = -1;        // the joystick id whose buttons the intent follows; -1 for none
  std::array<bool, actionCount> driverActions = {};  // the actions the driver holds
};

// A pad that came or went this frame.
struct PadChange {
  int joystick = 0;
  bool connected = false;  // false: it went
  std::string name;        // the name it came with (empty when it went)
};

// The pads' share of one frame.
struct PadFrame {
  // Only events, stickWalk, stickLook and padDrives are set: the caller adds them to the rest of
  // the frame's intent.
  PlayerIntent intent;
  std::vector<PadChange> changes;  // the pads that went (first) and came, this frame
};

// The pads' share of the frame from the pads connected now (any order; each joystick id once) and
// what the tracker remembers, which it then updates. Only the first connected pad drives:
//  - An action is held while any button bound to it is (a trigger past its threshold counts as
//    a button). Its buttons give a released event for each action no longer held, then a pressed
//    event for each action newly held, each in Action order. So an action on two buttons is
//    pressed once by the first and released once by the last: running on the stick's press and
//    the left trigger does not stop while either is held.
//  - The driving pad that goes releases every action it held, in Action order, in the frame it
//    goes, and the next pad in connection order drives. A pad that comes starts with everything
//    released, as does a pad that takes over the drive: what it holds then is pressed in that
//    frame.
//  - Its left stick walks (x right, y -1 forward .. 1 back) and its right stick looks; both lose
//    a round dead zone of `bindings.deadZone` of their travel, the rest scaled back to 0 .. 1, so
//    the output grows from 0 at the dead zone's edge. padDrives is set while the left stick is
//    past it.
//  - stickLook is the look of this frame in radians: the rescaled right stick times `stepSeconds`,
//    the look speeds above and `bindings.stickSensitivity`. Its signs are the mouse's motion's
//    (x stick right, y stick down); the camera turns it as it turns the mouse, with the player's
//    invert settings, which are not applied here.
// A pad seen under the same id with another name is taken as one that went and one that came.
PadFrame readPads(PadTracker& tracker, const std::vector<PadSnapshot>& connectedNow,
                  const ControlBindings& bindings, double stepSeconds);

// The connected joysticks GLFW has a gamepad mapping for, and their states, by joystick id.
std::vector<PadSnapshot> padSnapshots();

// Logs each pad that came ("INFO: INPUT: Gamepad <n> connected: <name>") or went
// ("INFO: INPUT: Gamepad <n> disconnected"), n counting from 1 like GLFW_JOYSTICK_1.
void logPadChanges(const std::vector<PadChange>& changes);

// readPads on GLFW's pads this frame, with each pad that came or went logged once.
PadFrame readConnectedPads(PadTracker& tracker, const ControlBindings& bindings,
                           double stepSeconds);
