// The game's command line.
#include "main/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

// The largest fixed step: longer frames would pass the physics' ten sub-steps of 1/60 s.
constexpr double longestFixedStepSeconds = 1.0;

// A whole number from 1 to INT_MAX written in decimal digits alone, or nothing.
std::optional<int> frameNumber(const std::string& text) {
  // INT_MAX has ten digits, and a number of at most ten digits fits a long long, so stoll below
  // cannot throw. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const long long value = std::stoll(text);
  // Ten digits can still be too large for an int: 9999999999 gets this far and is refused here, as
  // is 0.
  if (value < 1 || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// A step in seconds, above 0 (also as a float) and at most a second, or nothing.
std::optional<float> stepSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end must be the text's own end:
  // "0.5s" is refused. It also accepts "inf" and "nan", which isfinite turns away, and errno
  // reports a value outside a double's range.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (value <= 0.0 || value > longestFixedStepSeconds) return std::nullopt;
  const auto step = static_cast<float>(value);
  // A tiny double can round to zero as a float: 1e-60 passes the check above but becomes 0 here,
  // and a frame of that length would not advance the game.
  if (!(step > 0.0f)) return std::nullopt;
  return step;
}

// Whether two paths name the same file: the same file where both exist (through links, "./x" and
// "x" alike), else the same place once the parts that exist are resolved.
bool samePlace(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  // This sees through links but cannot answer yes while a file is missing, as a picture or
  // recording not yet written is. The error code keeps that case from throwing, and the comparison
  // of resolved paths below decides instead.
  if (fs::equivalent(a, b, error)) return true;
  std::error_code errorA;
  std::error_code errorB;
  const fs::path placeA = fs::weakly_canonical(fs::absolute(a, errorA), errorA);
  const fs::path placeB = fs::weakly_canonical(fs::absolute(b, errorB), errorB);
  return !errorA && !errorB && placeA == placeB;
}

} // namespace

// The loop takes each argument by itself and fills the options; the checks after it compare
// options with each other, so their order on the command line does not matter. The first fault
// ends the parsing with the options read so far still in the result, so error has to be looked at
// before them. A repeated option replaces its earlier value, except --screenshot-at, which adds
// another picture.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = {};
  RunOptions& options = parsed.options;
  const auto fail = [&parsed](const std::string& why) {
    parsed.error = why;
    return parsed;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    // Only the first '=' splits, so "--record=a=b" gives the value "a=b". An argument without
    // leading dashes keeps its '=' and is reported whole as unknown.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const bool takesValue = name == "--fixed-step" || name == "--record" || name == "--replay" ||
                            name == "--frames" || name == "--screenshot-at" ||
                            name == "--virtual-pad" || name == "--level";
    const bool isFlag = name == "--help" || name == "--timedemo";
    // Without this, "--timedemo=0" would switch the timedemo on and silently drop the 0.
    if (isFlag && inlineValue) return fail("option " + name + " takes no value");
    std::string value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // Moving the index here keeps the loop from reading the value again as an option of its
        // own.
        value = arguments[++i];
      } else {
        return fail("option " + name + " needs a value");
      }
    }

    if (name == "--help") {
      options.help = true;
    } else if (name == "--timedemo") {
      options.timedemo = true;
    } else if (name == "--fixed-step") {
      options.fixedStepSeconds = stepSeconds(value);
      if (!options.fixedStepSeconds) {
        return fail("--fixed-step needs seconds above 0 and at most 1, not '" + value + "'");
      }
    } else if (name == "--virtual-pad" || name == "--level") {
      // As with --record below, a value that starts with two dashes is taken for the next option.
      // A file really named that way can be given as "./--name".
      if (value.empty() || value.rfind("--", 0) == 0) {
        return fail(name + " needs a file name, not '" + value + "'");
      }
      (name == "--level" ? options.levelPath : options.virtualPadPath) = value;
    } else if (name == "--record" || name == "--replay") {
      // "--record --frames 600" forgot the file name: it is no file named "--frames".
      if (value.empty() || value.rfind("--", 0) == 0) {
        return fail(name + " needs a file name, not '" + value + "'");
      }
      (name == "--record" ? options.recordPath : options.replayPath) = value;
    } else if (name == "--frames") {
      options.frameLimit = frameNumber(value);
      if (!options.frameLimit) return fail("--frames needs a whole number above 0, not '" + value + "'");
    } else if (name == "--screenshot-at") {
      // The first colon splits, so the file name may hold more of them: "120:shots/a:b.png" is
      // frame 120 and "shots/a:b.png".
      const auto colon = value.find(':');
      const auto frame = frameNumber(value.substr(0, colon));
      // With no colon the substr above takes the whole value, so "120" alone yields a good frame
      // number; the missing colon has to be tested separately. The last test refuses an empty file
      // name, as in "120:".
      if (colon == std::string::npos || !frame || colon + 1 == value.size()) {
        return fail("--screenshot-at needs FRAME:FILE with a frame number above 0, not '" + value + "'");
      }
      options.screenshots.push_back({*frame, value.substr(colon + 1)});
    } else {
      // The argument is quoted as it was typed, with any "=value" that was cut from name. The
      // index has not moved, since an unknown option takes no value.
      return fail("unknown option '" + arguments[i] + "'");
    }
  }
  // These checks also run when --help was given, so "--help --timedemo" is an error.
  if (options.timedemo && options.replayPath.empty()) return fail("--timedemo needs --replay");
  if (!options.recordPath.empty() && !options.replayPath.empty()) {
    return fail("--record and --replay cannot be used together");
  }
  // A picture written over the demo would destroy the demo being played or recorded.
  for (const ScreenshotRequest& screenshot : options.screenshots) {
    // The pairs hold pointers, so no path is copied, and each demo path stays together with the
    // option to name in the message. An unused option has an empty path and is skipped.
    for (const auto& [option, demo] : {std::pair{"--record", &options.recordPath},
                                       std::pair{"--replay", &options.replayPath}}) {
      if (!demo->empty() && samePlace(screenshot.path, *demo)) {
        return fail(std::string("--screenshot-at and ") + option + " cannot name the same file ('" +
                    screenshot.path + "')");
      }
    }
  }
  // A replay's input is the demo's: no device counts.
  if (!options.virtualPadPath.empty() && !options.replayPath.empty()) {
    return fail("--virtual-pad and --replay cannot be used together: a replay takes the demo's input");
  }
  // A replay's frames take the demo's own time steps.
  if (options.fixedStepSeconds && !options.replayPath.empty()) {
    return fail("--fixed-step and --replay cannot be used together: a replay takes the demo's steps");
  }
  return parsed;
}

// The limits and exclusions told here are enforced in parseCommandLine, and the longest step also
// stands in longestFixedStepSeconds; change them together.
std::string commandLineHelp() {
  return "Usage: kel_game [options]\n"
         "\n"
         "With no option the game runs on the clock and the player's input.\n"
         "\n"
         "  --level FILE              play the level in FILE instead of the shipped one\n"
         "  --fixed-step SECONDS      every frame advances the game by SECONDS (0 < SECONDS <= 1)\n"
         "  --record FILE             write a demo of this run to FILE\n"
         "  --replay FILE             play the demo in FILE: its time steps, input and seeds;\n"
         "                            Escape or the close button ends it\n"
         "  --timedemo                with --replay: time the replay and print its frame rate\n"
         "  --frames N                end as Escape would after N frames\n"
         "  --screenshot-at N:FILE    write the picture of frame N to FILE as PNG (may repeat)\n"
         "  --virtual-pad FILE        read a pad's states from FILE (a FIFO) instead of the pads\n"
         "                            connected, one line a state (for recording pad demos)\n"
         "  --help                    print this text\n"
         "\n"
         "Exit codes: 0 a normal end, 1 start-up stopped, 2 a bad command line or demo file,\n"
         "3 a replay that went its own way (desync).\n";
}
