// One run of the real game binary, driven like a player.
#include "GameSession.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Decodes a waitpid status into an exit code, with 128 + signal for a killed process.
int exitCodeOf(int status) {
  // An exit with 3 gives 3, and a death by SIGKILL (9) gives 137. A game that itself exits with
  // 137 looks the same as a killed one.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The pointers lead into the strings of `arguments`, so that vector has to stay alive and
// unchanged until the exec call. The null at the end is how execv and execvp find the end of the
// list, and the const_cast is there because they take char* without writing through it.
std::vector<char*> argumentPointers(const std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

std::optional<X11Screenshot> readPicture(const fs::path& path) {
  int width = 0, height = 0, channels = 0;
  // The last argument asks for three channels whatever the file holds, so a grey or RGBA picture
  // also comes back as RGB. `channels` receives the file's own count and is not used.
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (pixels == nullptr) return std::nullopt;
  X11Screenshot picture = {};
  picture.width = width;
  picture.height = height;
  // The width is widened first so that the product is computed in std::size_t and not in int. A
  // 640x480 picture takes 921600 bytes.
  picture.rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return picture;
}

int runCommand(const std::vector<std::string>& arguments, const std::string& display) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The helper programs are not ours: a sanitizer runtime preloaded into the tests stays out.
    unsetenv("LD_PRELOAD");
    // Set after the fork, so only the helper sees this display and the environment of the test
    // process stays as it was.
    setenv("DISPLAY", display.c_str(), 1);
    auto argv = argumentPointers(arguments);
    execvp(argv[0], argv.data());
    // Reached only when execvp could not start the program; 127 is what a shell reports for a
    // command it cannot find. _exit skips the exit handlers and the stdio flush, which belong to
    // the parent and would otherwise run a second time in this copy of it.
    _exit(127);
  }
  int status = 0;
  // Waits without a time limit, so a helper that hangs also hangs the test. A signal that
  // interrupts the wait only starts it again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return exitCodeOf(status);
}

// Prepares the folders and the environment but starts nothing, so a test can still change files,
// settings and variables before start. The server is held by reference and has to outlive the
// session.
GameSession::GameSession(const XvfbServer& server, GameProgram program)
    : server_(server), program_(std::move(program)) {
  std::string pattern = (fs::temp_directory_path() / "kel-game-XXXXXX").string();
  // mkdtemp replaces the six X in place with a unique ending and creates the folder, so `pattern`
  // holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const fs::path assets = fs::path(KEL_SOURCE_DIR) / "assets";
  if (program_.copyAssets) {
    fs::create_directories(root_ / "assets");
    if (fs::exists(assets)) fs::copy(assets, root_ / "assets", fs::copy_options::recursive);
  }

  // These entries are only collected here; start hands them to the game. A later setEnvironment
  // with the same name replaces one of them.
  environment_["DISPLAY"] = server_.display();
  // The player's own settings are looked for in a configuration folder of the session's, not in
  // the home folder of whoever runs the tests; the sound libraries keep their files there too.
  std::string configPattern = (fs::temp_directory_path() / "kel-config-XXXXXX").string();
  if (mkdtemp(configPattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  configHome_ = configPattern;
  environment_["XDG_CONFIG_HOME"] = configHome_.string();
  environment_["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
  environment_["VK_LAYER_ENABLES"] = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT";
  // The software driver only: other installed drivers would only say there is no device.
  const char* softwareDriver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  // Without that file the variable stays unset, and the Vulkan loader picks from the installed
  // drivers in its usual way.
  if (fs::exists(softwareDriver)) environment_["VK_DRIVER_FILES"] = softwareDriver;
}

// The order matters: the game is ended first, which closes its end of the pipe, then the reader is
// joined so that the log is complete before it is printed. The folders go last, when the game no
// longer uses them.
GameSession::~GameSession() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitForExit(10s);
  }
  // waitForExit joins the reader itself once it has reaped the game, so this covers the case where
  // it did not. Destroying a thread that is still joinable would terminate the whole test program.
  if (reader_.joinable()) reader_.join();
  // There is no current test when a session is destroyed outside of one, hence the null check.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr && test->result()->Failed()) {
    std::cerr << "---- game log (" << root_ << ") ----\n" << log() << "---- end of game log ----\n";
  }
  // With an error code remove_all reports a failed deletion there and does not throw it, which
  // would end the program when it left a destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  fs::remove_all(configHome_, ignored);
}

void GameSession::writeFile(const std::string& relativePath, const std::string& content) {
  const fs::path path = root_ / relativePath;
  fs::create_directories(path.parent_path());
  // The stream is a temporary that is flushed and closed at the end of this statement, so the
  // content is in the file before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void GameSession::writePlayerSettings(const std::string& content) {
  fs::create_directories(playerSettingsPath().parent_path());
  std::ofstream(playerSettingsPath(), std::ios::binary | std::ios::trunc) << content;
}

void GameSession::removeFile(const std::string& relativePath) { fs::remove(root_ / relativePath); }

// Takes effect at the next start, as a running game keeps the environment it was started with.
void GameSession::setEnvironment(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

// Forks the game with its output tied to a pipe and leaves a thread reading the other end. In the
// child, exit code 126 means the working directory could not be set up, and 127 that the binary
// could not be run.
void GameSession::start(const std::vector<std::string>& arguments) {
  int output[2] = {-1, -1};
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  const std::string binary = program_.binary.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Both streams go into the same pipe, so the log holds standard output and standard error in
    // the order the game wrote them.
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    close(output[0]);
    close(output[1]);
    if (chdir(root_.c_str()) != 0) _exit(126);
    if (program_.workingDirectoryGone) {
      // A process may stay in a directory that has been removed. Once inside, the folder is
      // reachable for rmdir only through its parent, hence "../gone".
      if (mkdir("gone", 0755) != 0 || chdir("gone") != 0 || rmdir("../gone") != 0) _exit(126);
    }
    for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> command = {binary};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto argv = argumentPointers(command);
    // execv does not search PATH, and the child has already changed directory, so a relative
    // binary path would be looked up from the scratch directory.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The reader sees the end of the log only when every write end is closed. If the parent kept
  // this one, readOutput would never finish and each join of the reader would block forever.
  close(output[1]);
  reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
}

void GameSession::startFixedStep(int frames, const std::vector<int>& screenshotFrames,
                                 const std::vector<std::string>& moreArguments) {
  std::vector<std::string> arguments = {"--fixed-step", testStepSeconds, "--frames",
                                        std::to_string(frames)};
  const auto screenshots = screenshotArguments(screenshotFrames);
  arguments.insert(arguments.end(), screenshots.begin(), screenshots.end());
  arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
  start(arguments);
}

void GameSession::startReplay(const fs::path& demo, const std::vector<int>& screenshotFrames) {
  std::vector<std::string> arguments = {"--replay", demo.string()};
  const auto screenshots = screenshotArguments(screenshotFrames);
  arguments.insert(arguments.end(), screenshots.begin(), screenshots.end());
  start(arguments);
}

// Each frame gives two arguments, the option and "frame:path", so an empty list adds nothing to
// the command line.
std::vector<std::string> GameSession::screenshotArguments(const std::vector<int>& frames) const {
  std::vector<std::string> arguments;
  for (int frame : frames) {
    arguments.push_back("--screenshot-at");
    arguments.push_back(std::to_string(frame) + ":" + picturePath(frame).string());
  }
  return arguments;
}

fs::path GameSession::picturePath(int frame) const {
  return root_ / ("frame-" + std::to_string(frame) + ".png");
}

// Runs on the reader thread and owns `fd`. Reads end at arbitrary places, so text is gathered in
// `pending` and cut at newlines: from "ab\ncd" the line "ab" is stored and "cd" waits for the next
// read.
void GameSession::readOutput(int fd) {
  std::string pending;
  std::array<char, 4096> buffer = {};
  while (true) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero means that all write ends are closed, normally because the game ended; other read
    // errors end the log in the same way.
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      // The size before the insertion is the new line's index. The lock is taken per line, so
      // waiting tests can look at the log between two lines.
      lines_.push_back({pending.substr(0, end), std::chrono::steady_clock::now(), lines_.size()});
      pending.erase(0, end + 1);
      linesChanged_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Keeps a last line that had no newline, such as one cut short by a crash.
  if (!pending.empty()) lines_.push_back({pending, std::chrono::steady_clock::now(), lines_.size()});
  close(fd);
  linesChanged_.notify_all();
}

// `checked` only moves forward, so each line is searched once however often the wait wakes up. The
// end of the game does not cut the wait short: without a match it lasts until the deadline. To
// look for a second occurrence, pass the found line's index + 1 as `from`.
std::optional<LogLine> GameSession::waitForLine(const std::string& text,
                                                std::chrono::milliseconds timeout,
                                                std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::size_t checked = from;
  while (true) {
    for (; checked < lines_.size(); ++checked) {
      if (lines_[checked].text.find(text) != std::string::npos) return lines_[checked];
    }
    // The wait releases the mutex so that readOutput can add lines, and holds it again on return.
    // Wake-ups without a new line do no harm, as the loop just finds nothing to check.
    if (linesChanged_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Lines may have come in between the last search and the timeout, so they get one more look
      // before giving up.
      for (; checked < lines_.size(); ++checked) {
        if (lines_[checked].text.find(text) != std::string::npos) return lines_[checked];
      }
      return std::nullopt;
    }
  }
}

std::vector<LogLine> GameSession::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string GameSession::log() const {
  std::string all;
  // lines() takes the mutex itself, so it must not be held here: std::mutex cannot be locked twice
  // by one thread.
  for (const auto& line : lines()) all += line.text + "\n";
  return all;
}

std::vector<std::string> validationFindingsIn(const std::vector<std::string>& log) {
  std::vector<std::string> findings;
  for (const std::string& text : log) {
    // The messenger's entries, and the layer's own printer when no messenger is registered.
    const bool messengerEntry = text.rfind("ERROR:   messageIdNumber[", 0) == 0 ||
                                text.rfind("WARNING: messageIdNumber[", 0) == 0;
    const bool fromLoader = text.find("messageIdName[Loader Message]") != std::string::npos;
    const bool layerPrinter = text.find("Validation Error") != std::string::npos ||
                              text.find("Validation Warning") != std::string::npos ||
                              text.find("VUID-") != std::string::npos ||
                              text.find("SYNC-HAZARD") != std::string::npos;
    // The loader exception applies only to the messenger's entries. A loader message that also
    // contains "VUID-", for example, still counts, and a line that matches both ways is added
    // once.
    if ((messengerEntry && !fromLoader) || layerPrinter) findings.push_back(text);
  }
  return findings;
}

std::vector<std::string> GameSession::validationFindings() const {
  std::vector<std::string> texts;
  for (const auto& line : lines()) texts.push_back(line.text);
  return validationFindingsIn(texts);
}

std::vector<std::string> sanitizerFindingsIn(const std::vector<std::string>& log) {
  std::vector<std::string> findings;
  for (const std::string& text : log) {
    // The first line of every report; UndefinedBehaviorSanitizer's reports are one line each.
    const bool finding = text.find("ERROR: AddressSanitizer") != std::string::npos ||
                         text.find("ERROR: LeakSanitizer") != std::string::npos ||
                         text.find("runtime error: ") != std::string::npos;
    if (finding) findings.push_back(text);
  }
  return findings;
}

std::vector<std::string> GameSession::sanitizerFindings() const {
  std::vector<std::string> texts;
  for (const auto& line : lines()) texts.push_back(line.text);
  return sanitizerFindingsIn(texts);
}

std::optional<X11WindowInfo> GameSession::waitForWindow(std::chrono::milliseconds timeout) {
  return waitForWindowWhere([](const X11WindowInfo& window) { return window.viewable; }, timeout);
}

// Looks every 50 ms. The window is checked before the game's end, so a match in the last look
// still counts. With a timeout of zero it returns nothing without looking.
std::optional<X11WindowInfo> GameSession::waitForWindowWhere(
    const std::function<bool(const X11WindowInfo&)>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto window = x11FindWindowOfProcess(server_.display(), pid_);
    if (window && holds(*window)) return window;
    if (!running()) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// False when the game has no window or the request could not be made. It only asks; use
// waitForExit to see the game end.
bool GameSession::closeLikeWindowManager() {
  const auto window = x11FindWindowOfProcess(server_.display(), pid_);
  return window && x11RequestClose(server_.display(), window->window);
}

unsigned long GameSession::windowId() {
  const auto window = x11FindWindowOfProcess(server_.display(), pid_);
  if (!window) throw std::runtime_error("the game has no window");
  return window->window;
}

void GameSession::iconify() { runTool({"xdotool", "windowminimize", std::to_string(windowId())}); }
void GameSession::restore() { runTool({"xdotool", "windowactivate", std::to_string(windowId())}); }
void GameSession::requestFullscreen(bool fullscreen) {
  // A refused request is recorded as a test failure and the test goes on, whereas a missing window
  // throws from windowId.
  if (!x11RequestFullscreen(server_.display(), windowId(), fullscreen)) {
    ADD_FAILURE() << "could not ask the window manager for fullscreen";
  }
}
void GameSession::resizeFromOutside(int width, int height) {
  runTool({"xdotool", "windowsize", std::to_string(windowId()), std::to_string(width),
           std::to_string(height)});
}

// A failing tool marks the test as failed without stopping it. The message names the first two
// arguments, so each command needs at least two.
void GameSession::runTool(const std::vector<std::string>& arguments) const {
  const int code = runCommand(arguments, server_.display());
  if (code != 0) ADD_FAILURE() << arguments.front() << " " << arguments.at(1) << " exited " << code;
}

void GameSession::pressKey(const std::string& key) { runTool({"xdotool", "key", key}); }
void GameSession::keyDown(const std::string& key) { runTool({"xdotool", "keydown", key}); }
void GameSession::keyUp(const std::string& key) { runTool({"xdotool", "keyup", key}); }
void GameSession::moveMouseBy(int dx, int dy) {
  // The "--" ends the options; without it a negative distance such as -5 would be taken for one.
  runTool({"xdotool", "mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
}
void GameSession::clickMouse(int button) { runTool({"xdotool", "click", std::to_string(button)}); }

X11Screenshot GameSession::screenshot(const fs::path& savePath) {
  auto shot = x11TakeScreenshot(server_.display());
  if (!shot) throw std::runtime_error("could not read the screen of " + server_.display());
  if (!savePath.empty()) {
    const fs::path raw = root_ / "screenshot.rgb";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(shot->rgb.data()),
               static_cast<std::streamsize>(shot->rgb.size()));
    const std::string size = std::to_string(shot->width) + "x" + std::to_string(shot->height);
    // The raw file has no header, so convert has to be told the size and the 8 bits per channel.
    runCommand({"convert", "-size", size, "-depth", "8", "rgb:" + raw.string(), savePath.string()},
               server_.display());
  }
  return *shot;
}

// Polls every 20 ms and keeps the result, because a process can be reaped only once; later calls
// return the stored code. Nothing is returned for a game that was never started. `exitCode_` and
// `pid_` are not guarded by the mutex, so call this from the test's own thread.
std::optional<int> GameSession::waitForExit(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitCode_ = exitCodeOf(status);
      if (reader_.joinable()) reader_.join(); // the rest of the log is in once the pipe closes
      return exitCode_;
    }
    // Checked after the look at the process, so a timeout of zero still makes one look, which
    // running() relies on.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// More than a query: when the game has ended, this call reaps it, stores its exit code and joins
// the reader.
bool GameSession::running() { return pid_ > 0 && !waitForExit(0ms); }

std::optional<long> GameSession::residentMemoryKiB() const {
  if (pid_ <= 0) return std::nullopt;
  // An ended game has no status file, or one without VmRSS while it waits to be reaped.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  // The prefix is six characters long. std::stol skips the blanks after it and stops at " kB", so
  // the line below gives 123456.
  for (std::string line; std::getline(status, line);) {
    // "VmRSS:\t  123456 kB"
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// Each line of the maps file that belongs to a mapped file ends with its path, which is where
// `name` is found. Before start and after the game's end there is nothing to read, and the answer
// is false.
bool GameSession::hasLibraryLoaded(const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}
