// Reading the settings file with inih's INIReader.
#include "Main/Settings.h"

#include <INIReader.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

double strafeSensitivity = 0.01;

namespace {

// The kind of value a key needs; reading follows inih's rules for each.
enum class ValueKind { Integer, Real, Boolean };

// Whether inih reads `text` as a value of this kind rather than falling back to the default.
bool readableAs(ValueKind kind, const std::string& text) {
  char* end = nullptr;
  switch (kind) {
    case ValueKind::Integer: std::strtol(text.c_str(), &end, 0); return end != text.c_str();
    case ValueKind::Real: std::strtod(text.c_str(), &end); return end != text.c_str();
    case ValueKind::Boolean: {
      std::string lower = text;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      for (const char* word : {"true", "yes", "on", "1", "false", "no", "off", "0"}) {
        if (lower == word) return true;
      }
      return false;
    }
  }
  return false;
}

// Warns about every key whose text cannot be read, so a typo in the file does not go unnoticed;
// the key's default applies as before.
void warnAboutUnreadableValues(const INIReader& reader, const std::string& path) {
  struct Key {
    const char* section;
    const char* name;
    ValueKind kind;
  };
  const Key keys[] = {
      {"window", "width", ValueKind::Integer},
      {"window", "height", ValueKind::Integer},
      {"camera", "wireframe", ValueKind::Boolean},
      {"camera", "invertVert", ValueKind::Boolean},
      {"camera", "invertHor", ValueKind::Boolean},
      {"game", "globalBrightness", ValueKind::Real},
      {"camera", "fov", ValueKind::Real},
      {"camera", "near", ValueKind::Real},
      {"camera", "far", ValueKind::Real},
      {"camera", "strafeSensitivity", ValueKind::Real},
  };
  const char* kindNames[] = {"an integer", "a number", "true or false"};
  // No text in a file can equal this, so it tells a missing key from an empty one.
  const std::string missing(1, '\0');
  for (const Key& key : keys) {
    const std::string text = reader.Get(key.section, key.name, missing);
    if (text == missing || readableAs(key.kind, text)) continue;
    std::cout << "WARNING: '" << path << "': [" << key.section << "] " << key.name << " = '"
              << text << "' is not " << kindNames[static_cast<int>(key.kind)]
              << "; using the default instead." << std::endl;
  }
}

} // namespace

Settings readSettings(const std::string& path) {
  const INIReader reader(path);
  // ParseError is -1 when the file could not be opened; a syntax error inside the file gives the
  // number of the first offending line, which is warned about: the values around it are used.
  if (reader.ParseError() == -1) {
    std::cout << "ERROR: Failed to load '" << path << "'. Using default values instead."
              << std::endl;
  }

  if (reader.ParseError() > 0) {
    std::cout << "WARNING: '" << path << "': line " << reader.ParseError()
              << " is not a setting; it is ignored." << std::endl;
  }
  warnAboutUnreadableValues(reader, path);

  const Settings defaults = {};
  Settings settings = {};
  settings.width = static_cast<int>(reader.GetInteger("window", "width", defaults.width));
  settings.height = static_cast<int>(reader.GetInteger("window", "height", defaults.height));
  settings.title = reader.Get("window", "title", defaults.title);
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
