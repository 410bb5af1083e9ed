// Reading the settings file with inih's INIReader.
#include "files/Settings.h"

#include "files/DataFile.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include <INIReader.h>

#include <cstdlib>
#include <filesystem>

double strafeSensitivity = 0.01;

Settings readSettings(const std::string& path) {
  // A directory opens like a file here but reads as empty, and a FIFO would block the read.
  const std::string problem = dataFileProblem(path);
  const INIReader reader(problem.empty() ? path : std::string());
  // ParseError is -1 when the file could not be opened. A syntax error inside the file (the
  // number of its first bad line) is not reported: the values around it are used, and a value
  // that cannot be read takes its default.
  if (reader.ParseError() == -1) {
    logSink() << "ERROR: Failed to load '" << path << "'. Using default values instead."
              << std::endl;
    if (!problem.empty()) logLine(LogLevel::error, "SETTINGS", "'" + path + "': " + problem + ".");
  }

  const Settings defaults = {};
  Settings settings = {};
  settings.path = path;
  settings.width = static_cast<int>(reader.GetInteger("window", "width", defaults.width));
  settings.height = static_cast<int>(reader.GetInteger("window", "height", defaults.height));
  settings.title = reader.Get("window", "title", defaults.title);
  settings.fullscreen = reader.GetBoolean("window", "fullscreen", defaults.fullscreen);
  settings.wireframe = reader.GetBoolean("camera", "wireframe", defaults.wireframe);
  settings.invertVert = reader.GetBoolean("camera", "invertVert", defaults.invertVert);
  settings.invertHor = reader.GetBoolean("camera", "invertHor", defaults.invertHor);
  settings.globalBrightness = static_cast<float>(
      reader.GetReal("game", "globalBrightness", defaults.globalBrightness));
  settings.fov = reader.GetReal("camera", "fov", defaults.fov);
  settings.near = reader.GetReal("camera", "near", defaults.near);
  settings.far = reader.GetReal("camera", "far", defaults.far);
  strafeSensitivity = reader.GetReal("camera", "strafeSensitivity", 0.01);
  return settings;
}

std::string userSettingsPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path folder;
  if (configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
    folder = configHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return (folder / "kel2021" / "settings.ini").string();
}

Settings readGameSettings() {
  const std::string userPath = userSettingsPath();
  std::error_code unreadable;
  if (userPath.empty() || !std::filesystem::exists(userPath, unreadable)) return readSettings();
  logLine(LogLevel::info, "SETTINGS", "Reading the player's settings from '" + userPath + "'");
  return readSettings(userPath);
}
