// The [controls] section of the settings file: the player's keys and pad buttons over the game's
// own, and how sensitive the mouse and the sticks are.
#include "input/Bindings.h"

#include "log/Log.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>

namespace {

// A key or pad button and the name a player writes for it.
struct Named {
  int code = 0;
  const char* name = "";
};

// Every key GLFW 3.3 names, by its constant's name without GLFW_KEY_.
#define KEL_KEY(name) Named{GLFW_KEY_##name, #name}
constexpr Named keyNames[] = {
    KEL_KEY(SPACE),        KEL_KEY(APOSTROPHE),   KEL_KEY(COMMA),        KEL_KEY(MINUS),
    KEL_KEY(PERIOD),       KEL_KEY(SLASH),        KEL_KEY(0),            KEL_KEY(1),
    KEL_KEY(2),            KEL_KEY(3),            KEL_KEY(4),            KEL_KEY(5),
    KEL_KEY(6),            KEL_KEY(7),            KEL_KEY(8),            KEL_KEY(9),
    KEL_KEY(SEMICOLON),    KEL_KEY(EQUAL),        KEL_KEY(A),            KEL_KEY(B),
    KEL_KEY(C),            KEL_KEY(D),            KEL_KEY(E),            KEL_KEY(F),
    KEL_KEY(G),            KEL_KEY(H),            KEL_KEY(I),            KEL_KEY(J),
    KEL_KEY(K),            KEL_KEY(L),            KEL_KEY(M),            KEL_KEY(N),
    KEL_KEY(O),            KEL_KEY(P),            KEL_KEY(Q),            KEL_KEY(R),
    KEL_KEY(S),            KEL_KEY(T),            KEL_KEY(U),            KEL_KEY(V),
    KEL_KEY(W),            KEL_KEY(X),            KEL_KEY(Y),            KEL_KEY(Z),
    KEL_KEY(LEFT_BRACKET), KEL_KEY(BACKSLASH),    KEL_KEY(RIGHT_BRACKET), KEL_KEY(GRAVE_ACCENT),
    KEL_KEY(WORLD_1),      KEL_KEY(WORLD_2),      KEL_KEY(ESCAPE),       KEL_KEY(ENTER),
    KEL_KEY(TAB),          KEL_KEY(BACKSPACE),    KEL_KEY(INSERT),       KEL_KEY(DELETE),
    KEL_KEY(RIGHT),        KEL_KEY(LEFT),         KEL_KEY(DOWN),         KEL_KEY(UP),
    KEL_KEY(PAGE_UP),      KEL_KEY(PAGE_DOWN),    KEL_KEY(HOME),         KEL_KEY(END),
    KEL_KEY(CAPS_LOCK),    KEL_KEY(SCROLL_LOCK),  KEL_KEY(NUM_LOCK),     KEL_KEY(PRINT_SCREEN),
    KEL_KEY(PAUSE),        KEL_KEY(F1),           KEL_KEY(F2),           KEL_KEY(F3),
    KEL_KEY(F4),           KEL_KEY(F5),           KEL_KEY(F6),           KEL_KEY(F7),
    KEL_KEY(F8),           KEL_KEY(F9),           KEL_KEY(F10),          KEL_KEY(F11),
    KEL_KEY(F12),          KEL_KEY(F13),          KEL_KEY(F14),          KEL_KEY(F15),
    KEL_KEY(F16),          KEL_KEY(F17),          KEL_KEY(F18),          KEL_KEY(F19),
    KEL_KEY(F20),          KEL_KEY(F21),          KEL_KEY(F22),          KEL_KEY(F23),
    KEL_KEY(F24),          KEL_KEY(F25),          KEL_KEY(KP_0),         KEL_KEY(KP_1),
    KEL_KEY(KP_2),         KEL_KEY(KP_3),         KEL_KEY(KP_4),         KEL_KEY(KP_5),
    KEL_KEY(KP_6),         KEL_KEY(KP_7),         KEL_KEY(KP_8),         KEL_KEY(KP_9),
    KEL_KEY(KP_DECIMAL),   KEL_KEY(KP_DIVIDE),    KEL_KEY(KP_MULTIPLY),  KEL_KEY(KP_SUBTRACT),
    KEL_KEY(KP_ADD),       KEL_KEY(KP_ENTER),     KEL_KEY(KP_EQUAL),     KEL_KEY(LEFT_SHIFT),
    KEL_KEY(LEFT_CONTROL), KEL_KEY(LEFT_ALT),     KEL_KEY(LEFT_SUPER),   KEL_KEY(RIGHT_SHIFT),
    KEL_KEY(RIGHT_CONTROL), KEL_KEY(RIGHT_ALT),   KEL_KEY(RIGHT_SUPER),  KEL_KEY(MENU),
};
#undef KEL_KEY

// GLFW's standard pad buttons by their constants' names, and the triggers read as buttons.
#define KEL_PAD(name) Named{GLFW_GAMEPAD_BUTTON_##name, "PAD_" #name}
constexpr Named padButtonNames[] = {
    KEL_PAD(A),           KEL_PAD(B),
    KEL_PAD(X),           KEL_PAD(Y),
    KEL_PAD(LEFT_BUMPER), KEL_PAD(RIGHT_BUMPER),
    KEL_PAD(BACK),        KEL_PAD(START),
    KEL_PAD(GUIDE),       KEL_PAD(LEFT_THUMB),
    KEL_PAD(RIGHT_THUMB), KEL_PAD(DPAD_UP),
    KEL_PAD(DPAD_RIGHT),  KEL_PAD(DPAD_DOWN),
    KEL_PAD(DPAD_LEFT),   Named{padLeftTriggerButton, "PAD_LEFT_TRIGGER"},
    Named{padRightTriggerButton, "PAD_RIGHT_TRIGGER"},
};
// The PlayStation names of the face buttons: read, never written.
constexpr Named padButtonAliases[] = {
    KEL_PAD(CROSS), KEL_PAD(CIRCLE), KEL_PAD(SQUARE), KEL_PAD(TRIANGLE),
};
#undef KEL_PAD

// The name of every bindable action, in the order of Action.
constexpr const char* actionNames[] = {
    "walk_forward", "walk_back",   "walk_left",         "walk_right",      "run",
    "jump",         "throw",       "spin_left",         "spin_right",      "respawn",
    "light_cycle",  "wireframe",   "cull_mode",         "free_camera",     "invert_horizontal",
    "invert_vertical", "fullscreen", "release_cursor",
};
constexpr std::size_t bindableActionCount = static_cast<std::size_t>(Action::quit);
static_assert(std::size(actionNames) == bindableActionCount);

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

template <std::size_t count> std::string nameIn(const Named (&table)[count], int code) {
  for (const Named& named : table) {
    if (named.code == code) return named.name;
  }
  return {};
}

template <std::size_t count> int codeIn(const Named (&table)[count], const std::string& name) {
  for (const Named& named : table) {
    if (name == named.name) return named.code;
  }
  return -1;
}

std::size_t indexOf(Action action) { return static_cast<std::size_t>(action); }

// One action's bindings as a line of the section asks for them.
struct Request {
  std::vector<int> keys;
  std::vector<int> padButtons;
  int line = 0;
  std::string text;  // "<key> = <value>" as written, for its warning
};

// A warning and the line it is about: they are written in line order.
struct Warning {
  int line = 0;
  std::string text;
};

// Reads the value of an action's line into `request`; the reason it cannot, if it cannot. An
// empty value leaves the action unbound.
std::optional<std::string> readBindingList(const std::string& value, Request& request) {
  if (trimmed(value).empty()) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    const std::size_t length = comma == std::string::npos ? std::string::npos : comma - start;
    const std::string written = trimmed(value.substr(start, length));
    const std::string name = upperCase(written);
    if (name.empty()) return "the list has an empty name";
    if (name == "ESCAPE") return written + " always quits and cannot be bound";
    if (const int key = keyFromName(name); key != -1) {
      if (std::find(request.keys.begin(), request.keys.end(), key) == request.keys.end()) {
        request.keys.push_back(key);
      }
    } else if (const int button = padButtonFromName(name); button != -1) {
      if (std::find(request.padButtons.begin(), request.padButtons.end(), button) ==
          request.padButtons.end()) {
        request.padButtons.push_back(button);
      }
    } else {
      return written + " is not a key or pad button name";
    }
    if (comma == std::string::npos) return std::nullopt;
    start = comma + 1;
  }
}

// One of the section's numbers: read as written, every character of it, within its range.
struct NumberSetting {
  const char* name = "";
  double ControlBindings::*field = nullptr;
  double lowest = 0.0;
  bool lowestIncluded = false;
  double highest = 0.0;  // infinity for none
  const char* range = "";
};

const NumberSetting numberSettings[] = {
    {"mouse_sensitivity", &ControlBindings::mouseSensitivity, 0.0, false, HUGE_VAL,
     "not a positive finite number"},
    {"stick_sensitivity", &ControlBindings::stickSensitivity, 0.0, false, HUGE_VAL,
     "not a positive finite number"},
    {"dead_zone", &ControlBindings::deadZone, 0.0, true, 0.9, "not a number from 0 to 0.9"},
};

std::optional<double> readNumber(const std::string& text, const NumberSetting& setting) {
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(number)) return std::nullopt;
  const bool aboveLowest = setting.lowestIncluded ? number >= setting.lowest
                                                  : number > setting.lowest;
  if (!aboveLowest || number > setting.highest) return std::nullopt;
  return number;
}

// The first key or button of the request that the bindings give another action, named with
// that action; empty when there is none. The other action's binding stands when it is its
// default or comes from an earlier line; a later line is judged when its turn comes.
std::string clashOf(Action action, const Request& request, const ControlBindings& bindings,
                    const std::vector<std::optional<Request>>& requests) {
  for (std::size_t other = 0; other < bindableActionCount; ++other) {
    if (other == indexOf(action)) continue;
    if (requests[other] && requests[other]->line > request.line) continue;
    for (const int key : request.keys) {
      const std::vector<int>& keys = bindings.keys[other];
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return keyName(key) + " is bound to " + actionNames[other];
      }
    }
    for (const int button : request.padButtons) {
      const std::vector<int>& buttons = bindings.padButtons[other];
      if (std::find(buttons.begin(), buttons.end(), button) != buttons.end()) {
        return padButtonName(button) + " is bound to " + actionNames[other];
      }
    }
  }
  return {};
}

// The defaults with the requests' bindings in place of theirs.
ControlBindings applied(const ControlBindings& defaults,
                        const std::vector<std::optional<Request>>& requests) {
  ControlBindings bindings = defaults;
  for (std::size_t action = 0; action < bindableActionCount; ++action) {
    if (!requests[action]) continue;
    bindings.keys[action] = requests[action]->keys;
    bindings.padButtons[action] = requests[action]->padButtons;
  }
  return bindings;
}

} // namespace

// Today's keys, and a pad laid out as a third-person game on a PC has it: A jumps, X or the right
// trigger throws, the bumpers spin, the left stick's press or the left trigger runs (held, like
// Left Shift), Back respawns, the right stick's press frees the camera, and the D-pad holds the
// display toggles. The sticks walk and look; B, Y, Start, Guide and the D-pad's right are free.
ControlBindings defaultBindings() {
  ControlBindings bindings;
  const auto bind = [&bindings](Action action, std::vector<int> keys, std::vector<int> buttons) {
    bindings.keys[indexOf(action)] = std::move(keys);
    bindings.padButtons[indexOf(action)] = std::move(buttons);
  };
  bind(Action::walkForward, {GLFW_KEY_W}, {});
  bind(Action::walkBack, {GLFW_KEY_S}, {});
  bind(Action::walkLeft, {GLFW_KEY_A}, {});
  bind(Action::walkRight, {GLFW_KEY_D}, {});
  bind(Action::run, {GLFW_KEY_LEFT_SHIFT}, {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, padLeftTriggerButton});
  bind(Action::jump, {GLFW_KEY_SPACE}, {GLFW_GAMEPAD_BUTTON_A});
  bind(Action::throwSword, {GLFW_KEY_F}, {GLFW_GAMEPAD_BUTTON_X, padRightTriggerButton});
  bind(Action::spinLeft, {GLFW_KEY_Q}, {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER});
  bind(Action::spinRight, {GLFW_KEY_E}, {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER});
  bind(Action::respawn, {GLFW_KEY_R}, {GLFW_GAMEPAD_BUTTON_BACK});
  bind(Action::lightCycle, {GLFW_KEY_M}, {GLFW_GAMEPAD_BUTTON_DPAD_UP});
  bind(Action::wireframe, {GLFW_KEY_F1}, {GLFW_GAMEPAD_BUTTON_DPAD_LEFT});
  bind(Action::cullMode, {GLFW_KEY_F2}, {GLFW_GAMEPAD_BUTTON_DPAD_DOWN});
  bind(Action::freeCamera, {GLFW_KEY_F3}, {GLFW_GAMEPAD_BUTTON_RIGHT_THUMB});
  bind(Action::invertHorizontal, {GLFW_KEY_F4}, {});
  bind(Action::invertVertical, {GLFW_KEY_F5}, {});
  bind(Action::fullscreen, {GLFW_KEY_F11}, {});
  bind(Action::releaseCursor, {GLFW_KEY_LEFT_ALT}, {});
  return bindings;
}

// Each line replaces its action's bindings or its number; a later line for the same key replaces
// an earlier one. A line that cannot be used (a bad name, a number out of range, a key or button
// that stays another action's) is refused: its action or number has its default again. A key
// moves from one action to another only when the other is rebound too: its resulting binding is
// what a line clashes with, whatever the order of the two lines; between two lines that ask for
// the same key, the earlier one has it.
ControlBindings readBindings(const std::vector<SettingsEntry>& section, const std::string& file) {
  const ControlBindings defaults = defaultBindings();
  ControlBindings bindings = defaults;
  std::vector<std::optional<Request>> requests(bindableActionCount);
  std::vector<Warning> warnings;
  const auto where = [&file](int line) {
    return "'" + file + "' line " + std::to_string(line) + ": ";
  };

  for (const SettingsEntry& entry : section) {
    const std::string key = lowerCase(entry.key);
    const std::string text = entry.key + " =" + (entry.value.empty() ? "" : " " + entry.value);
    const auto number = std::find_if(std::begin(numberSettings), std::end(numberSettings),
                                     [&key](const NumberSetting& s) { return key == s.name; });
    if (number != std::end(numberSettings)) {
      if (const std::optional<double> value = readNumber(entry.value, *number)) {
        bindings.*(number->field) = *value;
      } else {
        bindings.*(number->field) = defaults.*(number->field);
        warnings.push_back({entry.line, where(entry.line) + text + ": " + number->range + "; " +
                                            number->name + " keeps its default"});
      }
      continue;
    }
    const auto name = std::find(std::begin(actionNames), std::end(actionNames), key);
    if (name == std::end(actionNames)) {
      warnings.push_back({entry.line, where(entry.line) + text + ": " + entry.key +
                                          " is not an action or setting of [controls]; the "
                                          "line is ignored"});
      continue;
    }
    const std::size_t action = static_cast<std::size_t>(name - std::begin(actionNames));
    Request request;
    request.line = entry.line;
    request.text = text;
    if (const std::optional<std::string> why = readBindingList(entry.value, request)) {
      requests[action].reset();
      warnings.push_back({entry.line, where(entry.line) + text + ": " + *why + "; " + *name +
                                          " keeps its default"});
    } else {
      requests[action] = std::move(request);
    }
  }

  // Refuses one clashing line at a time, the first in line order, until none clashes: each
  // refusal gives an action its default back, which may clash with a line judged before.
  while (true) {
    const ControlBindings current = applied(bindings, requests);
    std::optional<std::size_t> refused;
    std::string why;
    for (std::size_t action = 0; action < bindableActionCount; ++action) {
      if (!requests[action]) continue;
      const std::string clash = clashOf(static_cast<Action>(action), *requests[action], current,
                                        requests);
      if (clash.empty()) continue;
      if (!refused || requests[action]->line < requests[*refused]->line) {
        refused = action;
        why = clash;
      }
    }
    if (!refused) {
      bindings = current;
      break;
    }
    const Request& request = *requests[*refused];
    warnings.push_back({request.line, where(request.line) + request.text + ": " + why + "; " +
                                          actionNames[*refused] + " keeps its default"});
    requests[*refused].reset();
  }

  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  for (const Warning& warning : warnings) logLine(LogLevel::warning, "SETTINGS", warning.text);
  return bindings;
}

std::string actionName(Action action) {
  const std::size_t index = indexOf(action);
  return index < bindableActionCount ? actionNames[index] : "";
}

std::string keyName(int key) { return nameIn(keyNames, key); }

std::string padButtonName(int button) { return nameIn(padButtonNames, button); }

int keyFromName(const std::string& name) { return codeIn(keyNames, upperCase(name)); }

int padButtonFromName(const std::string& name) {
  const std::string upper = upperCase(name);
  const int button = codeIn(padButtonNames, upper);
  return button != -1 ? button : codeIn(padButtonAliases, upper);
}

Action actionOfKey(const ControlBindings& bindings, int key) {
  if (key == GLFW_KEY_ESCAPE) return Action::quit;
  for (std::size_t action = 0; action < bindableActionCount; ++action) {
    const std::vector<int>& keys = bindings.keys[action];
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return static_cast<Action>(action);
  }
  return Action::none;
}

Action actionOfPadButton(const ControlBindings& bindings, int button) {
  for (std::size_t action = 0; action < bindableActionCount; ++action) {
    const std::vector<int>& buttons = bindings.padButtons[action];
    if (std::find(buttons.begin(), buttons.end(), button) != buttons.end()) {
      return static_cast<Action>(action);
    }
  }
  return Action::none;
}
