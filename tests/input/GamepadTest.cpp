// Gamepads as the player's intent, from tables of pad states (these machines have no input
// devices), and the player's mapping file given to the real GLFW.
#include "input/Gamepad.h"
#include "input/PadMappings.h"

#include "../files/FileSwap.h"
#include "GlfwOnXvfb.h"
#include "../main/ScopedVariable.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr double pi = 3.14159265358979323846;

// A pad at rest: no button, sticks centred, triggers let go (-1).
GLFWgamepadstate rest() {
  // Zero means released for the buttons and centred for the sticks, but on a trigger axis, which
  // runs from -1 to 1, zero is half way. The two assignments below are what make the zeroed state
  // a pad that nobody touches.
  GLFWgamepadstate state = {};
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] = -1.0f;
  state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = -1.0f;
  return state;
}

// Takes GLFW's button indices. The triggers are axes in GLFW's state and stay let go here, so a
// test that wants one pulled sets its axis on the returned state.
GLFWgamepadstate holding(std::initializer_list<int> buttons) {
  GLFWgamepadstate state = rest();
  for (int button : buttons) state.buttons[button] = GLFW_PRESS;
  return state;
}

// The values go in raw, neither clamped nor checked, so a test can hand over a corner such as (-1,
// -1), longer than 1, or a NaN.
GLFWgamepadstate sticks(float leftX, float leftY, float rightX = 0.0f, float rightY = 0.0f) {
  GLFWgamepadstate state = rest();
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = leftX;
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = leftY;
  state.axes[GLFW_GAMEPAD_AXIS_RIGHT_X] = rightX;
  state.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y] = rightY;
  return state;
}

// The name is part of a pad's identity: readPads takes the same joystick number under another name
// for another pad. The default name keeps the successive frames of one test on the same pad.
PadSnapshot pad(int joystick, const GLFWgamepadstate& state, const std::string& name = "Test Pad") {
  PadSnapshot snapshot;
  snapshot.joystick = joystick;
  snapshot.name = name;
  snapshot.state = state;
  return snapshot;
}

ActionEvent pressed(Action action) { return {action, Change::pressed}; }
ActionEvent released(Action action) { return {action, Change::released}; }

// Bindings that tell every button apart: slot i (GLFW's buttons, then the left and right
// triggers) makes Action i, and A also releases the cursor, so one button makes two actions.
ControlBindings everyButtonBound() {
  ControlBindings bindings;
  // GLFW's last button is 14, so slots 0 to 14 are the buttons themselves, slot 15 is the left
  // trigger and slot 16 the right one.
  for (int slot = 0; slot < padButtonSlots; ++slot) {
    const int button = slot <= GLFW_GAMEPAD_BUTTON_LAST ? slot
                       : slot == GLFW_GAMEPAD_BUTTON_LAST + 1 ? padLeftTriggerButton
                                                              : padRightTriggerButton;
    // The slot number doubles as the index of the action. Tests can therefore write
    // static_cast<Action>(button) for the action that a button makes.
    bindings.padButtons[static_cast<std::size_t>(slot)] = {button};
  }
  // releaseCursor has to lie beyond the slots' actions, or this line would replace the binding
  // that the loop gave one of them. It also has to follow the loop for A to stay bound to both
  // actions.
  bindings.padButtons[static_cast<std::size_t>(Action::releaseCursor)] = {GLFW_GAMEPAD_BUTTON_A};
  return bindings;
}

// Turns events into text such as "+3 -5 ", a press of action 3 and then a release of action 5, so
// that a failed comparison prints something readable. A change that is neither a press nor a
// release shows as "~".
std::string describe(const std::vector<ActionEvent>& events) {
  std::string text;
  for (const ActionEvent& event : events) {
    text += (event.change == Change::pressed ? "+" : event.change == Change::released ? "-" : "~") +
            std::to_string(static_cast<int>(event.action)) + " ";
  }
  return text;
}

// Compares the texts, so the order of the events counts as well as their content. An empty
// expected list demands that the frame gave no events.
void expectEvents(const std::vector<ActionEvent>& actual, const std::vector<ActionEvent>& expected,
                  const std::string& what) {
  EXPECT_EQ(describe(actual), describe(expected)) << what;
}

constexpr double step60 = 1.0 / 60.0;

} // namespace

// Sticks

TEST(Gamepad, LeftStickWalksPastItsRoundDeadZoneScaledBackToFullTravel) {
  struct Case {
    const char* name;
    float x, y;
    double deadZone;
    glm::vec2 walk;
    bool drives;
  };
  // The walk keeps the stick's direction, and its length is (push - dead zone) / (1 - dead zone),
  // with the push clamped to 1. A push of 0.204 gives 0.004 / 0.8 = 0.005, and 0.95 with a dead
  // zone of 0.9 gives 0.05 / 0.1 = 0.5. The drift row shows that the zone is round: (0.15, -0.1)
  // has length 0.18, under 0.2.
  const Case cases[] = {
      {"at rest", 0.0f, 0.0f, 0.2, {0.0f, 0.0f}, false},
      {"drift inside the dead zone", 0.15f, -0.1f, 0.2, {0.0f, 0.0f}, false},
      {"on the dead zone's edge", 0.0f, -0.2f, 0.2, {0.0f, 0.0f}, false},
      {"just past the edge: a small walk, no jump", 0.204f, 0.0f, 0.2, {0.005f, 0.0f}, true},
      {"half way past it, pushed back", 0.0f, 0.6f, 0.2, {0.0f, 0.5f}, true},
      {"full forward (GLFW's y is -1 up)", 0.0f, -1.0f, 0.2, {0.0f, -1.0f}, true},
      {"full right", 1.0f, 0.0f, 0.2, {1.0f, 0.0f}, true},
      {"a square gate's corner is clamped to 1", -1.0f, -1.0f, 0.2,
       {-0.70710678f, -0.70710678f}, true},
      {"no dead zone", 0.1f, 0.0f, 0.0, {0.1f, 0.0f}, true},
      {"the largest dead zone", 0.0f, 0.95f, 0.9, {0.0f, 0.5f}, true},
      {"a NaN axis reads as at rest", std::nanf(""), 0.5f, 0.2, {0.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    ControlBindings bindings;
    bindings.deadZone = c.deadZone;
    // A new tracker for each case, so that the pad and the held buttons of one row do not reach
    // the next.
    PadTracker tracker;
    const PadFrame frame = readPads(tracker, {pad(0, sticks(c.x, c.y))}, bindings, step60);
    EXPECT_NEAR(frame.intent.stickWalk.x, c.walk.x, 1e-5) << c.name;
    EXPECT_NEAR(frame.intent.stickWalk.y, c.walk.y, 1e-5) << c.name;
    EXPECT_EQ(frame.intent.padDrives, c.drives) << c.name;
    EXPECT_EQ(frame.intent.stickLook, glm::vec2(0.0f, 0.0f)) << c.name;
  }
}

TEST(Gamepad, StickLeavesTheDeadZoneWithoutAJump) {
  // A stick pushed slowly out along a diagonal: the walk grows from 0 at the edge, step by step,
  // never by more than the push times 1 / (1 - dead zone).
  ControlBindings bindings;
  bindings.deadZone = 0.25;
  PadTracker tracker;
  const float push = 0.001f;
  float previous = 0.0f;
  for (int i = 0; i <= 1000; ++i) {
    const float along = static_cast<float>(i) * push;
    // Dividing by the root of 2 gives both axes an equal share, so the stick's length is again the
    // push: at 0.5 each axis is about 0.354.
    const float axis = along / std::sqrt(2.0f);
    const PadFrame frame = readPads(tracker, {pad(0, sticks(axis, -axis))}, bindings, step60);
    const float walk = std::hypot(frame.intent.stickWalk.x, frame.intent.stickWalk.y);
    EXPECT_GE(walk, previous) << "at " << along;
    // One step of 0.001 may lengthen the walk by at most 0.001 / 0.75, about 0.00133. A walk that
    // was not scaled back from the edge would jump from 0 to about 0.25 there and fail.
    EXPECT_LE(walk - previous, push / 0.75f + 1e-5f) << "at " << along;
    // At i = 250 the push sits on the edge itself. The small margin keeps the expected answer at
    // false there even if the product rounds to slightly more than 0.25.
    EXPECT_EQ(frame.intent.padDrives, along > 0.25f + 1e-6f) << "at " << along;
    previous = walk;
  }
  // The last step has a push of 1, and (1 - 0.25) / 0.75 is full travel.
  EXPECT_NEAR(previous, 1.0f, 1e-5f);
}

TEST(Gamepad, RightStickLooksInRadiansPerSecondScaledByTheStepAndSensitivity) {
  struct Case {
    const char* name;
    float x, y;
    double stepSeconds, sensitivity;
    glm::vec2 look;
  };
  // The look is the scaled stick times its full rate, the frame's seconds and the sensitivity. The
  // rate is pi a second sideways and 2 pi / 3 up and down, so full right over 1/60 s gives about
  // 0.0524. The dead zone is left at its default, and the half way row depends on that being 0.2:
  // (0.6 - 0.2) / 0.8 = 0.5.
  const Case cases[] = {
      {"at rest", 0.0f, 0.0f, step60, 1.0, {0.0f, 0.0f}},
      {"inside the dead zone", 0.1f, 0.1f, step60, 1.0, {0.0f, 0.0f}},
      {"full right: half a turn a second", 1.0f, 0.0f, step60, 1.0,
       {static_cast<float>(pi / 60.0), 0.0f}},
      {"full down: a third of a turn a second", 0.0f, 1.0f, step60, 1.0,
       {0.0f, static_cast<float>(2.0 * pi / 3.0 / 60.0)}},
      {"full left, a frame twice as long", -1.0f, 0.0f, 2.0 * step60, 1.0,
       {static_cast<float>(-pi / 30.0), 0.0f}},
      {"half way past the dead zone, up", 0.0f, -0.6f, step60, 1.0,
       {0.0f, static_cast<float>(-0.5 * 2.0 * pi / 3.0 / 60.0)}},
      {"sensitivity 2", 1.0f, 0.0f, step60, 2.0, {static_cast<float>(pi / 30.0), 0.0f}},
  };
  for (const Case& c : cases) {
    ControlBindings bindings;
    bindings.stickSensitivity = c.sensitivity;
    PadTracker tracker;
    const PadFrame frame =
        readPads(tracker, {pad(0, sticks(0.0f, 0.0f, c.x, c.y))}, bindings, c.stepSeconds);
    EXPECT_NEAR(frame.intent.stickLook.x, c.look.x, 1e-6) << c.name;
    EXPECT_NEAR(frame.intent.stickLook.y, c.look.y, 1e-6) << c.name;
    EXPECT_FALSE(frame.intent.padDrives) << c.name << ": looking is not walking";
  }
}

TEST(Gamepad, OneSecondOfFullLookTurnsHalfATurnWhateverTheFrameRate) {
  for (int framesPerSecond : {30, 60, 144}) {
    PadTracker tracker;
    double yaw = 0.0;
    for (int frame = 0; frame < framesPerSecond; ++frame) {
      // Each frame adds pi / framesPerSecond, so a second's worth of frames adds up to pi at each
      // rate. The look is a float, and the tolerance below leaves room for the rounding of up to
      // 144 additions.
      yaw += readPads(tracker, {pad(0, sticks(0.0f, 0.0f, 1.0f, 0.0f))}, ControlBindings{},
                      1.0 / framesPerSecond)
                 .intent.stickLook.x;
    }
    EXPECT_NEAR(yaw, pi, 1e-4) << framesPerSecond << " frames a second";
  }
}

// Buttons

TEST(Gamepad, EveryButtonPressedAndReleasedGivesItsActionsEvents) {
  const ControlBindings bindings = everyButtonBound();
  for (int slot = 0; slot < padButtonSlots; ++slot) {
    GLFWgamepadstate down = rest();
    if (slot <= GLFW_GAMEPAD_BUTTON_LAST) {
      down.buttons[slot] = GLFW_PRESS;
    } else {
      // GLFW's button array ends at slot 14, so a trigger slot has to be pressed through its axis;
      // indexing the buttons with 15 or 16 would write past the array.
      down.axes[slot == GLFW_GAMEPAD_BUTTON_LAST + 1 ? GLFW_GAMEPAD_AXIS_LEFT_TRIGGER
                                                     : GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = 1.0f;
    }
    // The expected events, in the order of the actions. For A that is action 0 and then
    // releaseCursor, for both the press and the release.
    std::vector<Action> actions = {static_cast<Action>(slot)};
    if (slot == GLFW_GAMEPAD_BUTTON_A) actions.push_back(Action::releaseCursor);
    std::vector<ActionEvent> presses;
    std::vector<ActionEvent> releases;
    for (Action action : actions) {
      presses.push_back(pressed(action));
      releases.push_back(released(action));
    }
    const std::string name = "slot " + std::to_string(slot);

    // The five frames below share one tracker, because an event is the difference from the frame
    // before. The held frame repeats the same state and so must give nothing.
    PadTracker tracker;
    expectEvents(readPads(tracker, {pad(0, rest())}, bindings, step60).intent.events, {},
                 name + " at rest");
    expectEvents(readPads(tracker, {pad(0, down)}, bindings, step60).intent.events, presses,
                 name + " goes down");
    expectEvents(readPads(tracker, {pad(0, down)}, bindings, step60).intent.events, {},
                 name + " held");
    expectEvents(readPads(tracker, {pad(0, rest())}, bindings, step60).intent.events, releases,
                 name + " goes up");
    expectEvents(readPads(tracker, {pad(0, rest())}, bindings, step60).intent.events, {},
                 name + " stays up");
  }
}

TEST(Gamepad, AnUnboundButtonGivesNothing) {
  ControlBindings bindings;
  bindings.padButtons[static_cast<std::size_t>(Action::jump)] = {GLFW_GAMEPAD_BUTTON_A};
  PadTracker tracker;
  // Introduces the pad at rest, so that the next frame differs from this one by the Y button
  // alone.
  readPads(tracker, {pad(0, rest())}, bindings, step60);
  expectEvents(readPads(tracker, {pad(0, holding({GLFW_GAMEPAD_BUTTON_Y}))}, bindings, step60)
                   .intent.events,
               {}, "Y down");
  expectEvents(readPads(tracker, {pad(0, rest())}, bindings, step60).intent.events, {}, "Y up");
}

TEST(Gamepad, ReleasesComeBeforePressesEachInActionOrder) {
  ControlBindings bindings;
  // Jump on A and X, so that changing from X to A in one frame leaves jump held.
  bindings.padButtons[static_cast<std::size_t>(Action::jump)] = {GLFW_GAMEPAD_BUTTON_A,
                                                                 GLFW_GAMEPAD_BUTTON_X};
  bindings.padButtons[static_cast<std::size_t>(Action::throwSword)] = {GLFW_GAMEPAD_BUTTON_B};
  bindings.padButtons[static_cast<std::size_t>(Action::run)] = {padRightTriggerButton};
  bindings.padButtons[static_cast<std::size_t>(Action::respawn)] = {GLFW_GAMEPAD_BUTTON_BACK};

  PadTracker tracker;
  // The buttons are listed in another order than the expected events. What sorts the events is the
  // action, not the button's number or its place in the bindings.
  GLFWgamepadstate first = holding({GLFW_GAMEPAD_BUTTON_BACK, GLFW_GAMEPAD_BUTTON_X});
  first.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = 1.0f;
  expectEvents(readPads(tracker, {pad(0, first)}, bindings, step60).intent.events,
               {pressed(Action::run), pressed(Action::jump), pressed(Action::respawn)},
               "X, Back and the right trigger in one frame: by action");
  // holding() starts from a pad at rest, so the right trigger is back at -1 here and run is
  // released. Jump gives no event although X goes up and A goes down, because changes are found
  // for each action over all its buttons, not for each button.
  expectEvents(
      readPads(tracker, {pad(0, holding({GLFW_GAMEPAD_BUTTON_A, GLFW_GAMEPAD_BUTTON_B}))},
               bindings, step60)
          .intent.events,
      {released(Action::run), released(Action::respawn), pressed(Action::throwSword)},
      "X, Back and the trigger up, A and B down: the releases first; jump stays held");
}

TEST(Gamepad, AnActionOnTwoButtonsIsHeldWhileEitherIs) {
  ControlBindings bindings;
  bindings.padButtons[static_cast<std::size_t>(Action::run)] = {GLFW_GAMEPAD_BUTTON_LEFT_THUMB,
                                                                padLeftTriggerButton};
  const auto withTrigger = [](std::initializer_list<int> buttons, float trigger) {
    GLFWgamepadstate state = holding(buttons);
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] = trigger;
    return state;
  };
  struct Step {
    GLFWgamepadstate state;
    std::vector<ActionEvent> events;
    const char* what;
  };
  // The rows are consecutive frames on one tracker, so each row's events depend on the rows above
  // it and their order cannot be changed freely.
  const Step steps[] = {
      {withTrigger({GLFW_GAMEPAD_BUTTON_LEFT_THUMB}, -1.0f), {pressed(Action::run)},
       "the stick's press runs"},
      {withTrigger({GLFW_GAMEPAD_BUTTON_LEFT_THUMB}, 1.0f), {}, "the trigger too: still running"},
      {withTrigger({}, 1.0f), {}, "the stick let go, the trigger held: still running"},
      {withTrigger({}, -1.0f), {released(Action::run)}, "both let go: walking"},
      {withTrigger({GLFW_GAMEPAD_BUTTON_LEFT_THUMB}, 1.0f), {pressed(Action::run)},
       "both at once: one press"},
      {withTrigger({}, -1.0f), {released(Action::run)}, "both let go at once: one release"},
  };
  PadTracker tracker;
  for (const Step& step : steps) {
    expectEvents(readPads(tracker, {pad(0, step.state)}, bindings, step60).intent.events,
                 step.events, step.what);
  }
}

TEST(Gamepad, TriggersAreButtonsPastHalfTheirTravelWithHysteresis) {
  ControlBindings bindings;
  bindings.padButtons[static_cast<std::size_t>(Action::throwSword)] = {padLeftTriggerButton};
  struct Step {
    float axis;  // GLFW's trigger axis: -1 released .. 1 full
    std::vector<ActionEvent> events;
    const char* what;
  };
  // Travel is (axis + 1) / 2. A trigger becomes held above 0.5 and is let go below 0.4; in between
  // it keeps the state it had. So 0.41 (axis -0.18) stays held on the way down, while 0.45 (axis
  // -0.1) stays let go on the way up. The rows are one sequence, since the same reading can mean
  // either state.
  const Step steps[] = {
      {-1.0f, {}, "released"},
      {0.0f, {}, "half way (a pad without the axis reads 0): not held"},
      {0.02f, {pressed(Action::throwSword)}, "just past half way: held"},
      {1.0f, {}, "full: still held"},
      {-0.18f, {}, "eased back to 0.41 of its travel: still held"},
      {-0.22f, {released(Action::throwSword)}, "below 0.4 of its travel: let go"},
      {-0.1f, {}, "0.45 of its travel, rising: not yet held"},
      {0.1f, {pressed(Action::throwSword)}, "0.55: held again"},
      {-1.0f, {released(Action::throwSword)}, "released at once"},
  };
  PadTracker tracker;
  for (const Step& step : steps) {
    GLFWgamepadstate state = rest();
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] = step.axis;
    expectEvents(readPads(tracker, {pad(0, state)}, bindings, step60).intent.events, step.events,
                 step.what);
  }
}

// Pads that come and go

TEST(Gamepad, APadThatGoesMidPressReleasesEverythingItHeld) {
  const ControlBindings bindings = everyButtonBound();
  PadTracker tracker;
  GLFWgamepadstate state = holding({GLFW_GAMEPAD_BUTTON_A, GLFW_GAMEPAD_BUTTON_DPAD_LEFT});
  state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = 1.0f;
  // The stick is pushed as well, so that the checks for no walk and no driving below would notice
  // a last stick position that outlived the pad.
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = -1.0f;
  readPads(tracker, {pad(2, state)}, bindings, step60);

  const PadFrame gone = readPads(tracker, {}, bindings, step60);
  // The releases come in action order: 0 for A, 14 for left on the D-pad, 16 for the right
  // trigger, then releaseCursor, A's second action.
  expectEvents(gone.intent.events,
               {released(Action::walkForward),
                released(static_cast<Action>(GLFW_GAMEPAD_BUTTON_DPAD_LEFT)),
                released(static_cast<Action>(GLFW_GAMEPAD_BUTTON_LAST + 2)),
                released(Action::releaseCursor)},
               "the pad went holding A, left and the right trigger");
  ASSERT_EQ(gone.changes.size(), 1u);
  EXPECT_EQ(gone.changes[0].joystick, 2);
  EXPECT_FALSE(gone.changes[0].connected);
  EXPECT_FALSE(gone.intent.padDrives);
  EXPECT_EQ(gone.intent.stickWalk, glm::vec2(0.0f, 0.0f));

  // A second frame without pads shows that the tracker has forgotten the pad: its releases and its
  // disconnection are reported once.
  const PadFrame after = readPads(tracker, {}, bindings, step60);
  expectEvents(after.intent.events, {}, "nothing more once it is gone");
  EXPECT_TRUE(after.changes.empty());
}

TEST(Gamepad, APadThatComesStartsFromEverythingReleased) {
  const ControlBindings bindings = everyButtonBound();
  PadTracker tracker;
  const PadFrame none = readPads(tracker, {}, bindings, step60);
  EXPECT_TRUE(none.changes.empty());
  EXPECT_TRUE(none.intent.events.empty());

  // The pad arrives with Y already down. A new pad is compared with everything released, so this
  // counts as a press in its very first frame.
  const PadFrame came = readPads(tracker, {pad(0, holding({GLFW_GAMEPAD_BUTTON_Y}))}, bindings,
                                 step60);
  expectEvents(came.intent.events, {pressed(static_cast<Action>(GLFW_GAMEPAD_BUTTON_Y))},
               "it came holding Y");
  ASSERT_EQ(came.changes.size(), 1u);
  EXPECT_TRUE(came.changes[0].connected);
  EXPECT_EQ(came.changes[0].name, "Test Pad");

  // Unplugged holding Y and plugged back in at rest: the release, then nothing.
  expectEvents(readPads(tracker, {}, bindings, step60).intent.events,
               {released(static_cast<Action>(GLFW_GAMEPAD_BUTTON_Y))}, "unplugged");
  // Had the Y of the earlier connection been remembered, this frame would release it a second
  // time.
  expectEvents(readPads(tracker, {pad(0, rest())}, bindings, step60).intent.events, {},
               "back at rest");
}

TEST(Gamepad, TheFirstPadConnectedDrivesAndTheNextTakesOverWhenItGoes) {
  const ControlBindings bindings = everyButtonBound();
  const Action onA = Action::walkForward;  // and releaseCursor
  const Action onB = static_cast<Action>(GLFW_GAMEPAD_BUTTON_B);
  PadTracker tracker;

  // Joystick 3 comes first, joystick 1 later: 3 drives, by the order they came.
  PadFrame frame = readPads(tracker, {pad(3, rest(), "First")}, bindings, step60);
  ASSERT_EQ(frame.changes.size(), 1u);
  EXPECT_EQ(frame.changes[0].joystick, 3);

  // The second pad holds B and pushes both sticks fully, so whatever leaked from a pad that does
  // not drive would show in the events, the walk or the look.
  GLFWgamepadstate second = holding({GLFW_GAMEPAD_BUTTON_B});
  second.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = 1.0f;
  second.axes[GLFW_GAMEPAD_AXIS_RIGHT_X] = 1.0f;
  // Joystick 1 has the lower number and also stands first in the list. The first pad still drives,
  // so neither of these decides, only which pad came first.
  frame = readPads(tracker, {pad(1, second, "Second"), pad(3, rest(), "First")}, bindings, step60);
  expectEvents(frame.intent.events, {}, "the second pad's B is not the player's");
  EXPECT_FALSE(frame.intent.padDrives);
  EXPECT_EQ(frame.intent.stickWalk, glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(frame.intent.stickLook, glm::vec2(0.0f, 0.0f));
  // A pad that does not drive is still reported when it connects.
  ASSERT_EQ(frame.changes.size(), 1u);
  EXPECT_EQ(frame.changes[0].joystick, 1);
  EXPECT_EQ(frame.changes[0].name, "Second");

  frame = readPads(tracker,
                   {pad(1, second, "Second"), pad(3, holding({GLFW_GAMEPAD_BUTTON_A}), "First")},
                   bindings, step60);
  expectEvents(frame.intent.events, {pressed(onA), pressed(Action::releaseCursor)},
               "the first pad's A is");

  // The first goes holding A: its actions are released, and the second drives from everything
  // released, so the B it holds is pressed in the same frame.
  frame = readPads(tracker, {pad(1, second, "Second")}, bindings, step60);
  expectEvents(frame.intent.events,
               {released(onA), released(Action::releaseCursor), pressed(onB)},
               "the first went, the second drives");
  EXPECT_TRUE(frame.intent.padDrives);
  EXPECT_EQ(frame.intent.stickWalk, glm::vec2(1.0f, 0.0f));
  EXPECT_NEAR(frame.intent.stickLook.x, pi / 60.0, 1e-6);
  // Only the departure is a change here: the second pad was reported when it connected, and taking
  // over is not a connection.
  ASSERT_EQ(frame.changes.size(), 1u);
  EXPECT_EQ(frame.changes[0].joystick, 3);
  EXPECT_FALSE(frame.changes[0].connected);

  frame = readPads(tracker, {pad(1, rest(), "Second")}, bindings, step60);
  expectEvents(frame.intent.events, {released(onB)}, "the second pad lets B go");
}

TEST(Gamepad, AnotherPadUnderTheSameIdIsOneThatWentAndOneThatCame) {
  const ControlBindings bindings = everyButtonBound();
  PadTracker tracker;
  readPads(tracker, {pad(0, holding({GLFW_GAMEPAD_BUTTON_X}), "Old Pad")}, bindings, step60);
  // The number and the held button are the same in both frames and only the name differs. X
  // therefore gives a release and a press, where the same pad holding it would have given nothing.
  const PadFrame frame =
      readPads(tracker, {pad(0, holding({GLFW_GAMEPAD_BUTTON_X}), "New Pad")}, bindings, step60);
  const Action onX = static_cast<Action>(GLFW_GAMEPAD_BUTTON_X);
  expectEvents(frame.intent.events, {released(onX), pressed(onX)},
               "the old pad's X released, the new pad's pressed");
  ASSERT_EQ(frame.changes.size(), 2u);
  // The departure is listed before the arrival, so that the log tells the two in the order they
  // happened.
  EXPECT_FALSE(frame.changes[0].connected);
  EXPECT_TRUE(frame.changes[1].connected);
  EXPECT_EQ(frame.changes[1].name, "New Pad");
}

TEST(Gamepad, PadsThatComeAndGoAreLoggedOnceEach) {
  struct Case {
    PadChange change;
    std::string line;
  };
  // Joysticks count from 0 and the log counts from 1, so joystick 15 is gamepad 16. Control
  // characters in a name, here a newline and a delete, become "?", which keeps each change on one
  // line of the log.
  const Case cases[] = {
      {{0, true, "Made Up Pad"}, "INFO: INPUT: Gamepad 1 connected: Made Up Pad\n"},
      {{2, false, {}}, "INFO: INPUT: Gamepad 3 disconnected\n"},
      {{15, true, "Two\nLines\x7f"}, "INFO: INPUT: Gamepad 16 connected: Two?Lines?\n"},
  };
  for (const Case& c : cases) {
    // GoogleTest allows one capture of stdout at a time, so each capture has to be collected
    // before the next one starts.
    CaptureStdout();
    logPadChanges({c.change});
    EXPECT_EQ(GetCapturedStdout(), c.line);
  }
  CaptureStdout();
  logPadChanges({});
  EXPECT_EQ(GetCapturedStdout(), "");
}

// The player's mapping file

namespace {

// A mapping for a pad nobody makes, and the same for another system.
const std::string goodLine =
    "03000000de2800000112000001000000,Made Up Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
    "lefttrigger:a2,righttrigger:a5,platform:Linux,";
// GLFW passes over a mapping for another platform without an error, so the report counts this line
// as used and not as rejected.
const std::string otherSystemLine =
    "03000000de2800000212000001000000,Made Up Pad,a:b0,b:b1,platform:Windows,";
// A GUID one digit short: GLFW itself refuses the line.
const std::string brokenLine = "03000000de280000011200000100000,Short Guid,a:b0,";

// GLFW's error callback is a plain function pointer that carries no data of its own, so the count
// has to live outside the function.
int glfwErrorsSeen = 0;
void countGlfwError(int, const char*) { ++glfwErrorsSeen; }

} // namespace

// GLFW takes mappings only once initialised, which on X11 needs a display (no window is made).
class PadMappingsTest : public ::testing::Test {
protected:
  // One display and one initialised GLFW serve all the tests of this suite. TearDownTestSuite lets
  // them go explicitly instead of leaving that to the destruction of statics at exit.
  static void SetUpTestSuite() {
    glfw = std::make_unique<GlfwOnXvfb>();
    ASSERT_TRUE(glfw->initialised());
  }
  static void TearDownTestSuite() { glfw.reset(); }
  void SetUp() override {
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's files.
    folder = fs::temp_directory_path() / ("kel-pad-mappings-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    path = (folder / "gamecontrollerdb.txt").string();
  }
  void TearDown() override { fs::remove_all(folder); }

  // Replaces what the file held. Binary mode keeps CRLF and a missing last newline exactly as
  // given, and the temporary stream closes at the end of the statement, so the content is in the
  // file before it is loaded.
  void write(const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  static std::unique_ptr<GlfwOnXvfb> glfw;
  fs::path folder;
  std::string path;
};
std::unique_ptr<GlfwOnXvfb> PadMappingsTest::glfw;

TEST_F(PadMappingsTest, LinesGlfwCannotReadCostOneWarningAndTheRestIsUsed) {
  struct Case {
    const char* name;
    std::string content;
    int used;
    std::vector<int> rejected;
    std::string log;  // after the file's name
  };
  // The 1024 added characters make the line too long however short goodLine is.
  const std::string longLine = goodLine + std::string(1024, 'x') + ",";
  const Case cases[] = {
      {"one mapping", goodLine + "\n", 1, {}, ""},
      {"comments, blank lines, CRLF, no last newline and another system's line",
       "# Pads of my own\n\n   \n\t# indented comment\r\n" + goodLine + "\r\n" + otherSystemLine,
       2, {}, ""},
      {"a line GLFW refuses between two good ones", goodLine + "\n" + brokenLine + "\n" + goodLine,
       2, {2}, ": line 2 is not a mapping GLFW can read; the other lines are used\n"},
      {"three bad lines: no mapping at all, GLFW's refusal, one too long for GLFW",
       "# mine\nnot a mapping\n" + goodLine + "\n" + brokenLine + "\n" + longLine + "\n", 1,
       {2, 4, 5},
       ": 3 lines are not mappings GLFW can read, the first is line 2; the other lines are used\n"},
      {"nothing but a broken line", brokenLine, 0, {1},
       ": line 1 is not a mapping GLFW can read; the other lines are used\n"},
      {"an empty file", "", 0, {}, ""},
  };
  for (const Case& c : cases) {
    write(c.content);
    // The count and the callback are set again for each case, because the last check of the loop
    // takes the callback out.
    glfwErrorsSeen = 0;
    glfwSetErrorCallback(countGlfwError);
    CaptureStdout();
    const PadMappingsReport report = loadPadMappings(path);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(log, c.log.empty() ? "" : "WARNING: INPUT: Gamepad mappings '" + path + "'" + c.log)
        << c.name;
    EXPECT_EQ(report.linesUsed, c.used) << c.name;
    EXPECT_EQ(report.rejectedLines, c.rejected) << c.name;
    // The game's error callback hears nothing of the lines and is back in place afterwards.
    EXPECT_EQ(glfwErrorsSeen, 0) << c.name;
    // glfwSetErrorCallback returns the callback it replaces, so this call both checks that
    // loadPadMappings put the game's callback back and removes the counter for what follows.
    EXPECT_EQ(glfwSetErrorCallback(nullptr), &countGlfwError) << c.name;
  }
}

TEST_F(PadMappingsTest, AMissingFileSaysNothing) {
  CaptureStdout();
  // Not even the folder "none" exists. Having no mapping file is the normal case and gives no
  // warning, unlike a file that is there and cannot be read.
  const PadMappingsReport report =
      loadPadMappings((folder / "none" / "gamecontrollerdb.txt").string());
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(report.linesUsed, 0);
  EXPECT_TRUE(report.rejectedLines.empty());
}

TEST_F(PadMappingsTest, AFileThatCannotBeReadIsNamedWithTheReason) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each one gets
    // the path as its argument.
    void (*make)(const std::string& path);
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); },
       "it is a directory, not a file"},
      {"over 64 MiB (a sparse file)",
       [](const std::string& p) {
         // Creates an empty file and then stretches it to 65 MiB, one over the limit. Nothing is
         // written to the added part, so on a file system with sparse files it takes up hardly any
         // space.
         std::ofstream{p};
         fs::resize_file(p, std::uintmax_t{65} << 20);
       },
       "it is larger than 64 MiB, far more than any of the game's files"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case made at the same path: mkfifo fails if the name is taken.
    // remove_all handles a FIFO and a folder alike and accepts a path that does not exist, as in
    // the first case.
    fs::remove_all(path);
    c.make(path);
    CaptureStdout();
    const PadMappingsReport report = loadPadMappings(path);
    EXPECT_EQ(GetCapturedStdout(),
              "WARNING: INPUT: Gamepad mappings '" + path + "' cannot be read: " + c.reason + "\n")
        << c.name;
    EXPECT_EQ(report.linesUsed, 0) << c.name;
  }
}

TEST_F(PadMappingsTest, TheBytesReadAreTheBytesUsed) {
  // Replaced by a FIFO right after the read: the lines read are used, nothing blocks.
  write(goodLine + "\n" + brokenLine + "\n");
  // This has to come after the write and before the load. A loader that opened the path a second
  // time would meet the FIFO, where opening for reading waits for a writer.
  SwapAfterRead swap(path, Swap::fifo, "");
  CaptureStdout();
  const PadMappingsReport report = loadPadMappings(path);
  EXPECT_EQ(GetCapturedStdout(), "WARNING: INPUT: Gamepad mappings '" + path +
                                     "': line 2 is not a mapping GLFW can read; the other lines "
                                     "are used\n");
  EXPECT_EQ(report.linesUsed, 1);
  // Shows that the file really was replaced during the load. Without this check the test would
  // also pass if the swap had not happened.
  EXPECT_EQ(swap.swaps(), 1);
}

TEST(PadMappingsPath, IsBesideThePlayersSettings) {
  {
    // The variable lasts until the end of its block, so each of the three blocks sets up its own
    // environment.
    const ScopedVariable config("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(userPadMappingsPath(), "/somewhere/config/kel2021/gamecontrollerdb.txt");
  }
  {
    // Without XDG_CONFIG_HOME the path falls back to .config under HOME, which is the default of
    // the XDG base directory specification.
    const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    const ScopedVariable home("HOME", "/home/player");
    EXPECT_EQ(userPadMappingsPath(), "/home/player/.config/kel2021/gamecontrollerdb.txt");
  }
  {
    const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    const ScopedVariable home("HOME", nullptr);
    // With neither variable there is no settings folder to name. The result is an empty string and
    // not a path relative to the current folder.
    EXPECT_EQ(userPadMappingsPath(), "");
  }
}
