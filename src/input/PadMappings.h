// The player's own gamepad mappings: "gamecontrollerdb.txt" in SDL's mapping format, beside the
// player's settings, added to the mappings GLFW knows.
#pragma once

#include <string>
#include <vector>

// What one reading of a mapping file gave.
struct PadMappingsReport {
  int linesUsed = 0;               // lines GLFW took (those for other systems included)
  std::vector<int> rejectedLines;  // lines GLFW could not read, counted from 1
};

// The player's mapping file: "kel2021/gamecontrollerdb.txt" in the folder of the player's
// settings ($XDG_CONFIG_HOME, or ~/.config); empty when that folder is not known.
std::string userPadMappingsPath();

// Reads the mapping file once and gives GLFW its lines one by one, so that a line GLFW cannot
// read costs only that line. GLFW forgets its mappings at glfwTerminate and takes none before
// glfwInit: call it after glfwInit. Blank lines and comments ('#') are skipped. Lines for
// another system ("platform:Windows") are GLFW's to ignore and are no fault. Lines that are not
// mappings GLFW can read (a bad GUID or name, something else than a mapping, a line of 1024
// bytes or more) give one WARNING naming the file, the first such line and how many there are.
// A missing file says nothing; one that cannot be read (a FIFO, a folder, too large) is reported
// with one WARNING naming it and the reason.
PadMappingsReport loadPadMappings(const std::string& path);
