// The values of the settings file: the data folder's "assets/settings.ini", or the player's own.
#pragma once

#include <string>
#include <vector>

// Where the game reads its settings, relative to the working directory.
inline constexpr const char* settingsPath = "assets/settings.ini";

// One `key = value` line of a section, as inih gives it (both trimmed), and its line in the file
// (counted from 1).
struct SettingsEntry {
  std::string key;
  std::string value;
  int line = 0;
};

struct Settings {
  int width = 1280;  // window and swapchain width in pixels
  int height = 768;  // window and swapchain height in pixels
  std::string title = "KEL 2021";
  bool wireframe = false;   // initial wireframe toggle
  bool invertVert = false;  // initial vertical mouse-look inversion
  bool invertHor = false;   // initial horizontal mouse-look inversion
  float globalBrightness = 0.5f;
  double fov = 60.0;  // vertical field of view in degrees
  double near = 0.1;  // near clip distance
  double far = 100.0; // far clip distance
  bool fullscreen = false; // start fullscreen on the window's monitor (F11 toggles it)
  std::string path = settingsPath; // the file the values were read from, for messages
  // The lines of the [controls] section in file order (the input layer reads them).
  std::vector<SettingsEntry> controls = {};
};


// Read once at start-up; nothing in the game uses it yet.
extern double strafeSensitivity;

// Reads the settings file in one read; a file that cannot be read is reported and the defaults
// are used. A number that is not read as written, or is out of its key's range, is reported with
// a WARNING line naming the file and the key, and takes its default.
Settings readSettings(const std::string& path = settingsPath);

// The player's own settings file: "kel2021/settings.ini" in $XDG_CONFIG_HOME, or in ~/.config when
// that is unset or not an absolute path. Empty when neither folder is known.
std::string userSettingsPath();

// The settings the game starts with: the player's own file when it exists (with an INFO line
// naming it), otherwise the data folder's. A player's file that cannot be opened (a folder on
// the way without permission, a loop of links) is reported with a WARNING line, and the data
// folder's is read.
Settings readGameSettings();
