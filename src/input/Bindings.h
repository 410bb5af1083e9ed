// Which keys and pad buttons make each action, and how sensitive the mouse and the sticks are:
// the [controls] section of the settings file, over the game's defaults.
#pragma once

#include "files/Settings.h"
#include "input/Intent.h"

#include <string>
#include <utility>
#include <vector>

// A pad button in GLFW's standard layout (GLFW_GAMEPAD_BUTTON_*), or one of the two triggers
// read as buttons.
inline constexpr int padLeftTriggerButton = 100;
inline constexpr int padRightTriggerButton = 101;

struct ControlBindings {
  // For each bindable action (every Action before quit), its keys (GLFW_KEY_*) and pad buttons.
  std::vector<std::vector<int>> keys = std::vector<std::vector<int>>(actionCount);
  std::vector<std::vector<int>> padButtons = std::vector<std::vector<int>>(actionCount);
  double mouseSensitivity = 1.0;  // a factor on the game's half a degree per pixel
  double stickSensitivity = 1.0;  // a factor on the sticks' look speed
  double deadZone = 0.2;          // of a stick's travel, 0 .. 0.9

  bool operator==(const ControlBindings&) const = default;
};

// The game's own bindings: the keys it has always had, and the pad layout the README documents.
ControlBindings defaultBindings();

// The defaults with the section's lines applied. A line whose key is not a binding or setting
// of the section, whose value names no key or button, or which binds a key another action has,
// is reported with one WARNING naming the file and the line, and that action keeps its default.
// "Another action has" means in the result: a key moves when the action that had it is rebound
// too, in either order; of two lines asking for one key, the earlier has it. Escape always quits
// and cannot be bound.
ControlBindings readBindings(const std::vector<SettingsEntry>& section, const std::string& file);

// The name a player writes for an action ("walk_forward"), a key ("LEFT_SHIFT") or a pad button
// ("PAD_A"); empty for what has none.
std::string actionName(Action action);
std::string keyName(int key);
std::string padButtonName(int button);

// The key or pad button a name stands for, in any case ("space", "pad_a"; the pad's PlayStation
// names PAD_CROSS, PAD_CIRCLE, PAD_SQUARE and PAD_TRIANGLE too); -1 for a name that is neither.
int keyFromName(const std::string& name);
int padButtonFromName(const std::string& name);

// The action a key or pad button makes with these bindings: quit for Escape, none for what is
// bound to nothing. readBindings never binds one key or button to two actions.
Action actionOfKey(const ControlBindings& bindings, int key);
Action actionOfPadButton(const ControlBindings& bindings, int button);
