// One run of the real game binary, driven like a player: a scratch working directory with its own
// assets tree, the console log captured line by line, the window found, keys and mouse sent,
// screenshots read, everything ended when the session goes, also when a test fails.
#pragma once

#include "XvfbServer.h"
#include "x11/X11Client.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

struct LogLine {
  std::string text;
  std::chrono::steady_clock::time_point arrived; // when the rig read it
  std::size_t index = 0;                         // its place in the log, from 0
};

// The lines of a log that report findings of the validation layer (warnings and errors).
std::vector<std::string> validationFindingsIn(const std::vector<std::string>& log);
// The lines of a log that report findings of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer (a sanitized game writes them to its standard error).
std::vector<std::string> sanitizerFindingsIn(const std::vector<std::string>& log);

// What a session runs: this build's game binary by default. An installed game finds its data
// itself, so its scratch working directory can start empty.
struct GameProgram {
  std::filesystem::path binary = KEL_GAME_BINARY;
  bool copyAssets = true; // the scratch directory starts with a copy of the repository's assets/
  // The game starts in a folder of the scratch directory that is removed before the game runs,
  // as when a player's shell stands in a folder deleted since.
  bool workingDirectoryGone = false;
};

class GameSession {
public:
  // Makes a scratch directory, the game's working directory, holding a copy of the repository's
  // assets/ tree unless the program says otherwise.
  explicit GameSession(const XvfbServer& server, GameProgram program = {});
  // Ends the game if it still runs, and removes the scratch directory. A failed test gets the
  // log printed, so CI output shows what the game said.
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The working directory the game runs in.
  const std::filesystem::path& root() const { return root_; }
  // Replaces (or creates) a file below the scratch directory, e.g. "assets/settings.ini".
  void writeFile(const std::string& relativePath, const std::string& content);
  // The player's own settings file, in the configuration folder the session gives the game
  // (its XDG_CONFIG_HOME, apart from the working directory); writePlayerSettings makes it.
  std::filesystem::path playerSettingsPath() const { return configHome_ / "kel2021" / "settings.ini"; }
  void writePlayerSettings(const std::string& content);
  // Removes a file below the scratch directory.
  void removeFile(const std::string& relativePath);
  // An environment variable for the game, on top of the rig's own.
  void setEnvironment(const std::string& name, const std::string& value);

  // Starts the game binary with the Khronos validation layer (synchronisation checks included),
  // with the given command-line arguments.
  void start(const std::vector<std::string>& arguments = {});
  // Starts the game on a fixed step of 1/60 s for `frames` frames, with pictures of the frames
  // in `screenshotFrames` written to the scratch directory (see picturePath), and arguments of
  // its own after those.
  void startFixedStep(int frames, const std::vector<int>& screenshotFrames = {},
                      const std::vector<std::string>& moreArguments = {});
  // Replays a demo, with pictures of the frames in `screenshotFrames` (see picturePath).
  void startReplay(const std::filesystem::path& demo, const std::vector<int>& screenshotFrames = {});
  // Where a run started by startFixedStep or startReplay writes the picture of frame `frame`.
  std::filesystem::path picturePath(int frame) const;

  // Waits for a log line containing `text`, from line `from` on; the line, or nothing on timeout.
  std::optional<LogLine> waitForLine(const std::string& text, std::chrono::milliseconds timeout,
                                     std::size_t from = 0);
  // A copy of every line so far.
  std::vector<LogLine> lines() const;
  // The whole log as one text.
  std::string log() const;
  // The log's findings of the validation layer.
  std::vector<std::string> validationFindings() const;
  // The log's findings of the sanitizers.
  std::vector<std::string> sanitizerFindings() const;

  // Waits until the game's window is mapped.
  std::optional<X11WindowInfo> waitForWindow(std::chrono::milliseconds timeout);
  // Waits until the game's window is in the state `holds` looks for; the window then, or nothing
  // on timeout or when the game ended.
  std::optional<X11WindowInfo> waitForWindowWhere(
      const std::function<bool(const X11WindowInfo&)>& holds, std::chrono::milliseconds timeout);
  // Asks the window to close as a window manager's close button does.
  bool closeLikeWindowManager();
  // A window manager's requests, as a player makes them with its keys or buttons: iconify, show
  // again, hold fullscreen or let go.
  void iconify();
  void restore();
  void requestFullscreen(bool fullscreen);
  // Sizes the window from outside as a tiling window manager does, whatever its size hints.
  void resizeFromOutside(int width, int height);

  // Player input through the X server's test extension (xdotool).
  void pressKey(const std::string& key);
  void keyDown(const std::string& key);
  void keyUp(const std::string& key);
  void moveMouseBy(int dx, int dy);
  // A click of a mouse button in X numbering: 4 turns the wheel up, 5 down.
  void clickMouse(int button);

  // The whole screen; saved as a PNG when `savePath` is given.
  X11Screenshot screenshot(const std::filesystem::path& savePath = {});

  // Waits for the game to end: its exit code, 128 + signal when killed, nothing on timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();
  // Whether the running game has a shared library whose file name contains `name` mapped,
  // e.g. "libVkLayer_khronos_validation" to prove the validation layer is really on.
  bool hasLibraryLoaded(const std::string& name);
  pid_t pid() const { return pid_; }
  // The running game's resident memory (VmRSS) in KiB; nothing once it has ended.
  std::optional<long> residentMemoryKiB() const;

private:
  // The game window's X id; throws when it has none.
  unsigned long windowId();
  // The arguments that write the pictures of `frames` to picturePath.
  std::vector<std::string> screenshotArguments(const std::vector<int>& frames) const;
  void readOutput(int fd);
  void runTool(const std::vector<std::string>& arguments) const;

  const XvfbServer& server_;
  GameProgram program_;
  std::filesystem::path root_;
  std::filesystem::path configHome_;
  std::map<std::string, std::string> environment_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable linesChanged_;
  std::vector<LogLine> lines_;
};

// A PNG picture the game wrote (with --screenshot-at), as RGB; nothing when it cannot be read.
std::optional<X11Screenshot> readPicture(const std::filesystem::path& path);

// The fixed step the end-to-end tests run the game on: 60 frames a second of game time, so
// every "FPS: " line marks 60 frames.
inline constexpr const char* testStepSeconds = "0.016666668";

// Runs a command to its end with DISPLAY set; its exit code (128 + signal when killed).
int runCommand(const std::vector<std::string>& arguments, const std::string& display);
