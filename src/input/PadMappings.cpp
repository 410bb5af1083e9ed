// The player's own gamepad mappings, read once and given to GLFW line by line.
#include "input/PadMappings.h"

#include "files/DataFile.h"
#include "files/Settings.h"
#include "log/Log.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <string_view>

namespace {

// GLFW copies a mapping line into a buffer of 1024 bytes and passes over longer ones in silence.
constexpr std::size_t longestMappingBytes = 1023;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The line without the blanks around it.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return line;
}

// Whether GLFW can take the line as a mapping at all. GLFW itself passes over, without a word, a
// line that does not begin with a GUID's hex digit or is too long for its buffer; those are the
// player's mistakes all the same.
bool looksLikeMapping(std::string_view line) {
  return isHexDigit(line.front()) && line.size() <= longestMappingBytes &&
         line.find('\0') == std::string_view::npos;
}

// Gives GLFW one mapping line; false when GLFW reports it cannot read it.
bool glfwTakes(const std::string& line) {
  glfwGetError(nullptr);  // nothing earlier is blamed on this line
  glfwUpdateGamepadMappings(line.c_str());
  return glfwGetError(nullptr) == GLFW_NO_ERROR;
}

} // namespace

std::string userPadMappingsPath() {
  const std::string settings = userSettingsPath();
  if (settings.empty()) return {};
  return (std::filesystem::path(settings).parent_path() / "gamecontrollerdb.txt").string();
}

PadMappingsReport loadPadMappings(const std::string& path) {
  PadMappingsReport report;
  const DataFile file = readDataFile(path);
  if (file.missing) return report;
  if (!file.usable()) {
    logLine(LogLevel::warning, "INPUT",
            "Gamepad mappings '" + path + "' cannot be read: " + file.problem);
    return report;
  }

  // The bad lines are reported once, below, in words: GLFW's own report of each (through the
  // game's error callback) would say only "Invalid value for parameter", once per line.
  const GLFWerrorfun gameCallback = glfwSetErrorCallback(nullptr);
  const std::string_view bytes = file.bytes;
  int lineNumber = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = trimmed(bytes.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    if (looksLikeMapping(line) && glfwTakes(std::string(line))) {
      ++report.linesUsed;
    } else {
      report.rejectedLines.push_back(lineNumber);
    }
  }
  glfwSetErrorCallback(gameCallback);

  const std::size_t rejected = report.rejectedLines.size();
  if (rejected == 1) {
    logLine(LogLevel::warning, "INPUT",
            "Gamepad mappings '" + path + "': line " + std::to_string(report.rejectedLines[0]) +
                " is not a mapping GLFW can read; the other lines are used");
  } else if (rejected > 1) {
    logLine(LogLevel::warning, "INPUT",
            "Gamepad mappings '" + path + "': " + std::to_string(rejected) +
                " lines are not mappings GLFW can read, the first is line " +
                std::to_string(report.rejectedLines[0]) + "; the other lines are used");
  }
  return report;
}
