// Reading the settings file with inih's INIReader.
#include "files/Settings.h"

#include "files/DataFile.h"
#include "files/PlayerFolders.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include <INIReader.h>
#include <ini.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

double strafeSensitivity = 0.01;

namespace {

// The file's text as inih reads it from a file: a NUL byte ends its line's text (inih's line
// reader stops there), where reading from memory would end the whole file.
std::string textOfLines(const std::string& bytes) {
  if (bytes.find('\0') == std::string::npos) return bytes;
  std::string text;
  text.reserve(bytes.size());
  bool lineCut = false;
  for (const char c : bytes) {
    if (c == '\n') lineCut = false;
    else if (c == '\0') lineCut = true;
    if (!lineCut) text += c;
  }
  return text;
}

// A default as the settings lines show it: "1280", "60", "0.01".
template <typename Number> std::string shown(Number value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Reads the numeric keys: each value is read as written, or refused with one WARNING line naming
// the file and the key, and its default is used. A missing key takes its default silently.
class NumberReader {
public:
  NumberReader(const INIReader& reader, const std::string& path) : reader_(reader), path_(path) {}

  // An integer key: a whole number from `lowest` to `highest`, in decimal, hexadecimal ("0x400")
  // or octal ("010") as strtol reads them with base 0, every character of it.
  long long whole(const char* section, const char* key, long long fallback, long long lowest,
                  long long highest) const {
    const std::optional<std::string> text = value(section, key);
    if (!text) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text->c_str(), &end, 0);
    const bool whole = !text->empty() && errno == 0 && *end == '\0';
    if (whole && number >= lowest && number <= highest) return number;
    refuse(key, *text,
           "is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest),
           shown(fallback));
    return fallback;
  }

  // A real key: a finite number that a float holds as a finite number too (the renderer takes
  // them as floats), every character of it as strtod reads it.
  double real(const char* section, const char* key, double fallback) const {
    const std::optional<std::string> text = value(section, key);
    if (!text) return fallback;
    char* end = nullptr;
    const double number = std::strtod(text->c_str(), &end);
    const bool read = !text->empty() && *end == '\0';
    if (read && std::isfinite(number) && std::fabs(number) <= FLT_MAX) return number;
    refuse(key, *text, "is not a finite number from -3.4e38 to 3.4e38", shown(fallback));
    return fallback;
  }

private:
  // The key's value as written, when the file has the key. A key given twice is joined with a
  // line end by inih, and numbers read the first value.
  std::optional<std::string> value(const char* section, const char* key) const {
    if (!reader_.HasValue(section, key)) return std::nullopt;
    const std::string joined = reader_.Get(section, key, "");
    return joined.substr(0, joined.find('\n'));
  }

  void refuse(const char* key, const std::string& text, const std::string& why,
              const std::string& fallback) const {
    logLine(LogLevel::warning, "SETTINGS",
            "'" + path_ + "': " + key + " =" + (text.empty() ? "" : " " + text) + " " + why +
                "; using " + fallback);
  }

  const INIReader& reader_;
  const std::string& path_;
};

// Hands inih the text a line at a time, as its own string reader does, and knows the file's line
// the handler is called for: the line the last piece handed out starts on (a line longer than
// inih's buffer comes in several pieces).
struct LineReader {
  const char* next = nullptr;
  std::size_t left = 0;
  int linesDone = 0;  // the line ends handed out so far
  int line = 0;       // the line of the last piece
};

char* readLine(char* piece, int size, void* stream) {
  LineReader& reader = *static_cast<LineReader*>(stream);
  if (reader.left == 0 || size < 2) return nullptr;
  reader.line = reader.linesDone + 1;
  char* out = piece;
  for (; size > 1 && reader.left != 0; --size) {
    const char c = *reader.next++;
    --reader.left;
    *out++ = c;
    if (c == '\n') {
      ++reader.linesDone;
      break;
    }
  }
  *out = '\0';
  return piece;
}

// The lines of the [controls] section (its name in any case, as INIReader finds sections).
struct ControlsLines {
  LineReader reader;
  std::vector<SettingsEntry> entries;
  bool outOfMemory = false;
};

bool isControlsSection(const char* section) {
  const char* expected = "controls";
  for (; *section != '\0' && *expected != '\0'; ++section, ++expected) {
    const char c = *section >= 'A' && *section <= 'Z' ? static_cast<char>(*section - 'A' + 'a')
                                                      : *section;
    if (c != *expected) return false;
  }
  return *section == '\0' && *expected == '\0';
}

int collectControls(void* user, const char* section, const char* name, const char* value) {
  ControlsLines& lines = *static_cast<ControlsLines*>(user);
  if (!isControlsSection(section)) return 1;
  try {
    lines.entries.push_back({name, value != nullptr ? value : "", lines.reader.line});
  } catch (const std::bad_alloc&) {
    lines.outOfMemory = true;  // no exception crosses inih's C code
    return 0;
  }
  return 1;
}

// The [controls] lines of the text, in file order.
std::vector<SettingsEntry> controlsLines(const std::string& text) {
  ControlsLines lines;
  lines.reader.next = text.data();
  lines.reader.left = text.size();
  ini_parse_stream(readLine, &lines.reader, collectControls, &lines);
  if (lines.outOfMemory) throw std::bad_alloc();
  return std::move(lines.entries);
}

// The settings in what one read of the file at `path` gave.
Settings settingsFrom(const std::string& path, const DataFile& file) {
  const std::string text = file.usable() ? textOfLines(file.bytes) : std::string();
  const INIReader reader(text.data(), text.size());
  // A file that could not be read is reported; a syntax error inside one that could (the number
  // of its first bad line) is not: the values around it are used, and a value that cannot be
  // read takes its default.
  if (!file.usable()) {
    logSink() << "ERROR: Failed to load '" << path << "'. Using default values instead."
              << std::endl;
    if (!file.missing) logLine(LogLevel::error, "SETTINGS", "'" + path + "': " + file.problem + ".");
  }

  const Settings defaults = {};
  const NumberReader numbers(reader, path);
  Settings settings = {};
  settings.path = path;
  // The window judges the size itself (not positive, too small, beyond the device) naming the
  // file; here it must be a number the field holds as written.
  settings.width =
      static_cast<int>(numbers.whole("window", "width", defaults.width, INT_MIN, INT_MAX));
  settings.height =
      static_cast<int>(numbers.whole("window", "height", defaults.height, INT_MIN, INT_MAX));
  settings.title = reader.Get("window", "title", defaults.title);
  settings.fullscreen = reader.GetBoolean("window", "fullscreen", defaults.fullscreen);
  settings.wireframe = reader.GetBoolean("camera", "wireframe", defaults.wireframe);
  settings.invertVert = reader.GetBoolean("camera", "invertVert", defaults.invertVert);
  settings.invertHor = reader.GetBoolean("camera", "invertHor", defaults.invertHor);
  settings.globalBrightness =
      static_cast<float>(numbers.real("game", "globalBrightness", defaults.globalBrightness));
  settings.fov = numbers.real("camera", "fov", defaults.fov);
  settings.near = numbers.real("camera", "near", defaults.near);
  settings.far = numbers.real("camera", "far", defaults.far);
  strafeSensitivity = numbers.real("camera", "strafeSensitivity", 0.01);
  settings.controls = controlsLines(text);
  return settings;
}

} // namespace

Settings readSettings(const std::string& path) { return settingsFrom(path, readDataFile(path)); }

std::string userSettingsPath() {
  const std::filesystem::path folder = playerFolder("XDG_CONFIG_HOME", ".config");
  return folder.empty() ? std::string() : (folder / "settings.ini").string();
}

Settings readGameSettings() {
  const std::string userPath = userSettingsPath();
  if (userPath.empty()) return readSettings();
  const DataFile file = readDataFile(userPath);
  if (file.missing) return readSettings();
  // What could not even be opened (a folder on the way that may not be entered, a loop of links)
  // is no file of the player's that the game can tell anything about: the data folder's is read.
  // A socket refuses the open too, but is there to be named like a folder or a FIFO.
  if (file.openError != 0 && file.openError != ENXIO) {
    logLine(LogLevel::warning, "SETTINGS",
            "The player's settings '" + userPath + "' cannot be read (" +
                std::strerror(file.openError) + "); reading '" + settingsPath + "' instead");
    return readSettings();
  }
  logLine(LogLevel::info, "SETTINGS", "Reading the player's settings from '" + userPath + "'");
  return settingsFrom(userPath, file);
}
