// The game's command line: the level, a fixed time step, recording and replaying demos, a
// timedemo, a frame limit and screenshots of chosen frames. With no option the game runs as it always has.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A picture of frame `frame` (counted from 1) to be written to `path`.
struct ScreenshotRequest {
  int frame = 0;
  std::string path;
};

struct RunOptions {
  std::optional<float> fixedStepSeconds; // --fixed-step: every frame's delta time
  std::string recordPath;                 // --record: the demo to write
  std::string replayPath;                 // --replay: the demo to play
  bool timedemo = false;                  // --timedemo: time the replay by the wall clock
  std::optional<int> frameLimit;          // --frames: end after this many frames
  std::vector<ScreenshotRequest> screenshots; // --screenshot-at, in the order given
  std::string virtualPadPath;             // --virtual-pad: a pad's states read from this file
  std::string levelPath;                  // --level: the level file to play instead of the shipped one
  bool help = false;                      // --help
};

// What the command line asks for, or why it cannot be followed (one line, naming the option).
struct ParsedCommandLine {
  RunOptions options = {};
  std::string error; // empty when the command line is good
};

// Reads the arguments after the program's name. Options take their value as the next argument
// or after '=' ("--frames 600", "--frames=600").
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string commandLineHelp();
