// The game on a desktop, through the real binary: under a real window manager (openbox) made
// fullscreen by it and by F11, iconified and restored, sized from outside as a tiling window
// manager does, and under a player's locale. Every wait is for a state of the window or for
// frames, never for a time.
#include "../world/EightBitLocale.h"
#include "GameTest.h"
#include "WindowManager.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

// The rig's screen, and the window's own size in these tests: smaller than it every way.
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int ownWidth = 800;
constexpr int ownHeight = 600;

// Ten frames to a second of game time, so each "FPS: " line marks ten frames.
const std::vector<std::string> runUntilClosed = {"--fixed-step", "0.1", "--frames", "1000000"};

// The window rules that make openbox start the game's window in a state of theirs.
std::string ruleForTheGame(const std::string& state) {
  return "<application title=\"KEL 2021\">" + state + "</application>";
}

bool isBlack(const X11Screenshot::Pixel& p) { return p.r < 16 && p.g < 16 && p.b < 16; }

// The points of the window's right and bottom edges that show black on the screen, where a
// picture smaller than the window leaves the window's background.
std::vector<std::string> blackOnTheFarEdges(const X11Screenshot& shot, const X11WindowInfo& window) {
  const int right = window.x + window.width - 1, bottom = window.y + window.height - 1;
  std::vector<std::string> black;
  auto look = [&](int x, int y) {
    if (isBlack(shot.pixel(x, y))) black.push_back(std::to_string(x) + "," + std::to_string(y));
  };
  for (int step = 0; step <= 4; ++step) {
    look(window.x + (window.width - 1) * step / 4, bottom);
    look(right, window.y + (window.height - 1) * step / 4);
  }
  return black;
}

class DesktopTest : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    game().writeFile("assets/settings.ini", "[window]\nwidth = 800\nheight = 600\n");
  }
  void TearDown() override {
    GameTest::TearDown();
    windowManager_.reset();
  }

  void startWindowManager(const std::string& applicationRules = {}) {
    windowManager_ = std::make_unique<WindowManager>(*server_, applicationRules);
  }

  // Waits until at least ten frames began after the call: the second "FPS: " line from the
  // log's end (the first may have been written just before the call).
  bool framesDrawnFromNow() {
    std::size_t from = game().lines().size();
    for (int line = 0; line < 2; ++line) {
      const auto fps = game().waitForLine("FPS: ", 120s, from);
      if (!fps) return false;
      from = fps->index + 1;
    }
    return true;
  }

  // After frames drawn from now, the points of the window's far edges that show black, read
  // where the window is then (a window manager may still have been moving it when it reached
  // the size a test waited for).
  std::vector<std::string> blackOnTheWindowsFarEdgesAfterFrames() {
    if (!framesDrawnFromNow()) return {"no frames"};
    const auto window = game().waitForWindow(10s);
    if (!window) return {"no window"};
    return blackOnTheFarEdges(game().screenshot(), *window);
  }

  // A wait for the window that came to nothing says where the window is and whether the game's
  // loop runs, so that a failure shows which side stopped.
  std::optional<X11WindowInfo> noted(std::optional<X11WindowInfo> found, const char* waitedFor) {
    if (found) return found;
    const auto now = game().waitForWindow(1s);
    std::size_t fpsLines = 0;
    for (const LogLine& line : game().lines()) fpsLines += line.text.rfind("FPS: ", 0) == 0;
    std::ostringstream seen;
    if (now) {
      seen << now->width << " x " << now->height << " at (" << now->x << ", " << now->y << ")"
           << (now->viewable ? ", viewable" : "") << (now->iconic ? ", iconic" : "")
           << (now->fullscreen ? ", fullscreen" : "") << (now->sizeFixed ? ", size fixed" : "");
    } else {
      seen << "not found";
    }
    ADD_FAILURE() << "no window " << waitedFor << "; the window is " << seen.str() << "; the game "
                  << (game().running() ? "runs" : "ended") << " and wrote " << fpsLines
                  << " 'FPS: ' lines";
    return found;
  }

  // The window once it is `width` x `height` and its top-left corner at (x, y) on the screen.
  std::optional<X11WindowInfo> windowAt(int x, int y, int width, int height) {
    return noted(game().waitForWindowWhere(
                     [&](const X11WindowInfo& w) {
                       return w.viewable && w.x == x && w.y == y && w.width == width &&
                              w.height == height;
                     },
                     60s),
                 "at the size and place waited for");
  }

  // The window once it is out of fullscreen at its own size, fixed so that dragging its edges
  // cannot change it.
  std::optional<X11WindowInfo> windowAtItsOwnSize() {
    return noted(game().waitForWindowWhere(
                     [](const X11WindowInfo& w) {
                       return w.viewable && !w.fullscreen && w.sizeFixed && w.width == ownWidth &&
                              w.height == ownHeight;
                     },
                     60s),
                 "at its own size, fixed");
  }

  // The window once it fills the screen, held fullscreen by the window manager.
  std::optional<X11WindowInfo> windowFullscreen() {
    return noted(game().waitForWindowWhere(
                     [](const X11WindowInfo& w) {
                       return w.viewable && w.fullscreen && w.x == 0 && w.y == 0 &&
                              w.width == screenWidth && w.height == screenHeight;
                     },
                     60s),
                 "held fullscreen over the screen");
  }

  // openbox's process, as it names it on the root window (_OPENBOX_PID).
  std::optional<pid_t> windowManagerProcess() {
    const std::string command = "xprop -display " + server_->display() + " -root _OPENBOX_PID";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return std::nullopt;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, output) != nullptr;
    pclose(output);
    const char* value = read ? std::strstr(line, "= ") : nullptr;
    if (value == nullptr) return std::nullopt;
    return static_cast<pid_t>(std::atol(value + 2));
  }

  // A process stopped (SIGSTOP) for the object's life, continued after.
  struct StoppedProcess {
    explicit StoppedProcess(pid_t process) : pid(process) { kill(pid, SIGSTOP); }
    ~StoppedProcess() { kill(pid, SIGCONT); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    pid_t pid;
  };

  // F11 pressed `count` times in one run of key events, 50 ms from a release to the next press:
  // GLFW drops a press with the time stamp of the one before, and without XKB's detectable
  // auto-repeat takes a release and a press closer than 20 ms for the key's auto-repeat.
  void pressF11Times(int count) {
    std::vector<std::string> command = {"xdotool", "key", "--delay", "100"};
    for (int press = 0; press < count; ++press) command.push_back("F11");
    ASSERT_EQ(runCommand(command, server_->display()), 0);
  }

  // Closes the window as the window manager's close button does; the game must end cleanly.
  void closeAndExpectCleanEnd() {
    ASSERT_TRUE(game().closeLikeWindowManager());
    const auto exitCode = game().waitForExit(60s);
    ASSERT_TRUE(exitCode) << "the game did not end after the close request";
    EXPECT_EQ(*exitCode, 0);
  }

  std::unique_ptr<WindowManager> windowManager_;
};

TEST_F(DesktopTest, WindowManagersFullscreenFillsTheScreenUntilItLetsGo) {
  startWindowManager(ruleForTheGame("<fullscreen>yes</fullscreen>"));
  game().start(runUntilClosed);
  // A window of fixed size would stay 800 x 600 in the screen's corner, the rest black.
  const auto fullscreen = windowAt(0, 0, screenWidth, screenHeight);
  ASSERT_TRUE(fullscreen) << "the window manager's fullscreen did not size the window";
  EXPECT_TRUE(fullscreen->fullscreen);
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});

  // Let go, the window has its own size again, fixed as before, and the picture fills it.
  game().requestFullscreen(false);
  ASSERT_TRUE(windowAtItsOwnSize()) << "the window did not get its own size back, fixed";
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});
  closeAndExpectCleanEnd();
}

TEST_F(DesktopTest, F11FillsTheScreenAndGoesBackToTheWindowsPlace) {
  startWindowManager();
  game().start(runUntilClosed);
  const auto windowed = game().waitForWindow(60s);
  ASSERT_TRUE(windowed) << "no game window";
  ASSERT_TRUE(windowed->sizeFixed);
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";

  game().pressKey("F11");
  ASSERT_TRUE(windowAt(0, 0, screenWidth, screenHeight)) << "F11 did not make the window fullscreen";
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});

  game().pressKey("F11");
  ASSERT_TRUE(windowAtItsOwnSize()) << "the second F11 did not give the window its size back";
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});
  const auto back = game().waitForWindow(10s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, windowed->x);
  EXPECT_EQ(back->y, windowed->y);
  closeAndExpectCleanEnd();
}

// The game's fullscreen is the window manager's: after the window manager ends the game's
// fullscreen (here on another client's request) or makes one by itself, the next F11 goes the
// other way.
TEST_F(DesktopTest, F11GoesTheOtherWayFromWhatTheWindowManagerMade) {
  startWindowManager();
  game().start(runUntilClosed);
  ASSERT_TRUE(game().waitForWindow(60s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";

  game().pressKey("F11");
  ASSERT_TRUE(windowFullscreen()) << "F11 did not make the window fullscreen";
  ASSERT_TRUE(framesDrawnFromNow());
  game().requestFullscreen(false);
  ASSERT_TRUE(windowAtItsOwnSize()) << "the window manager did not end the game's fullscreen";
  ASSERT_TRUE(framesDrawnFromNow());
  game().pressKey("F11");
  ASSERT_TRUE(windowFullscreen()) << "the F11 after the window manager let go was lost";
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});

  game().pressKey("F11");
  ASSERT_TRUE(windowAtItsOwnSize()) << "F11 did not end the game's fullscreen";
  ASSERT_TRUE(framesDrawnFromNow());
  game().requestFullscreen(true);
  ASSERT_TRUE(windowFullscreen()) << "the window manager did not make the window fullscreen";
  ASSERT_TRUE(framesDrawnFromNow());
  game().pressKey("F11");
  ASSERT_TRUE(windowAtItsOwnSize()) << "the F11 in the window manager's fullscreen was lost";
  closeAndExpectCleanEnd();
}

// A run of F11 presses made while the window manager answers nothing (its process stopped, so
// every press comes before any answer) ends, once it answers, as their count says: odd
// fullscreen, even windowed at the window's own size. The state is read once the game took the
// presses (frames later) and the window manager went on, and again after more frames, so that
// it is where the window stays.
TEST_F(DesktopTest, RunOfF11PressesEndsAsTheirCountSays) {
  startWindowManager();
  game().start(runUntilClosed);
  ASSERT_TRUE(game().waitForWindow(60s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";
  const auto openbox = windowManagerProcess();
  ASSERT_TRUE(openbox) << "openbox did not name its process";
  // From windowed: 3 and 4 presses. From fullscreen: 4 (back to fullscreen) and 3 (windowed).
  const struct {
    int presses;
    bool endsFullscreen;
  } runs[] = {{3, true}, {4, true}, {3, false}, {4, false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::to_string(run.presses) + " presses, to end " +
                 (run.endsFullscreen ? "fullscreen" : "windowed"));
    {
      const StoppedProcess stopped(*openbox);
      pressF11Times(run.presses);
      ASSERT_TRUE(framesDrawnFromNow()) << "no frames after the presses";
    }
    const auto ended = run.endsFullscreen ? windowFullscreen() : windowAtItsOwnSize();
    ASSERT_TRUE(ended) << "the presses did not end " << (run.endsFullscreen ? "fullscreen" : "windowed");
    ASSERT_TRUE(framesDrawnFromNow());
    const auto stays = game().waitForWindow(10s);
    ASSERT_TRUE(stays);
    EXPECT_EQ(stays->fullscreen, run.endsFullscreen);
    EXPECT_EQ(stays->width, run.endsFullscreen ? screenWidth : ownWidth);
    EXPECT_EQ(stays->height, run.endsFullscreen ? screenHeight : ownHeight);
  }
  closeAndExpectCleanEnd();
}

// Scripts work the same under a player's 8-bit locale (German, ISO-8859-1, decimal comma) as
// anywhere: the level's particle script reports, as its error, what Lua's string functions and
// number conversions gave after the window (and GLFW with it) was made.
TEST_F(DesktopTest, ScriptsWorkAsInTheCLocaleUnderThePlayersLocale) {
  const EightBitLocale locale = findOrMakeEightBitLocale(game().root());
  if (locale.name.empty()) GTEST_SKIP() << "no 8-bit locale: " << locale.missing;
  if (!locale.path.empty()) game().setEnvironment("LOCPATH", locale.path);
  game().setEnvironment("LANG", locale.name);
  game().setEnvironment("LC_ALL", locale.name);
  game().writeFile("assets/lua/ParticleSpread.lua", R"(
local checks = {
  {'upper', string.upper('\233') == '\233'},
  {'lower', string.lower('\201') == '\201'},
  {'class', string.find('\233', '%a') == nil},
  {'quoted', string.format('%q', '\133') == '"\133"'},
  {'number', tostring(1.5) == '1.5' and tonumber('2,5') == nil and string.format('%.1f', 0.5) == '0.5'},
}
local words = {}
for _, check in ipairs(checks) do
  words[#words + 1] = check[1] .. (check[2] and ' as in C' or ' as in the locale')
end
error('locale check: ' .. table.concat(words, ', '), 0)
)");
  game().start(runUntilClosed);
  const auto report = game().waitForLine("locale check: ", 120s);
  ASSERT_TRUE(report) << "the particle script did not run";
  EXPECT_EQ(report->text,
            "locale check: upper as in C, lower as in C, class as in C, quoted as in C, "
            "number as in C");
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";
  closeAndExpectCleanEnd();
}

// A game that ends after its first frame, in a window iconified from the start: while iconified
// it draws nothing, so the close request finds it still waiting and it never made the picture of
// that frame.
TEST_F(DesktopTest, IconifiedWindowGetsNoFrame) {
  startWindowManager(ruleForTheGame("<iconic>yes</iconic>"));
  game().start({"--fixed-step", "0.1", "--frames", "1", "--screenshot-at", "1:first.png"});
  ASSERT_TRUE(game().waitForLine("[WARNING] GameObject Sword does not have a VFX at index: 0!", 120s))
      << "start-up did not finish";
  ASSERT_TRUE(game().waitForWindowWhere([](const X11WindowInfo& w) { return w.iconic; }, 60s))
      << "the window manager did not iconify the window";
  closeAndExpectCleanEnd();
  EXPECT_FALSE(std::filesystem::exists(game().root() / "first.png"))
      << "the game drew its first frame while iconified";
  EXPECT_TRUE(game().waitForLine("Ended Cleanly!", 0s));
}

TEST_F(DesktopTest, RestoredWindowGoesOnDrawing) {
  startWindowManager();
  game().start(runUntilClosed);
  ASSERT_TRUE(game().waitForWindow(60s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";
  game().iconify();
  ASSERT_TRUE(game().waitForWindowWhere([](const X11WindowInfo& w) { return w.iconic; }, 60s))
      << "the window was not iconified";
  game().restore();
  ASSERT_TRUE(game().waitForWindowWhere(
      [](const X11WindowInfo& w) { return w.viewable && !w.iconic; }, 60s))
      << "the window was not restored";
  EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});
  closeAndExpectCleanEnd();
}

// A tiling window manager sizes its windows whatever their size hints say; with no window
// manager running, the rig's requests do the same.
TEST_F(DesktopTest, WindowSizedFromOutsideIsFilledLargerAndSmaller) {
  game().start(runUntilClosed);
  ASSERT_TRUE(game().waitForWindow(60s)) << "no game window";
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << "the loop is not running";
  const struct {
    int width, height;
  } sizes[] = {{screenWidth, screenHeight}, {640, 480}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    game().resizeFromOutside(size.width, size.height);
    ASSERT_TRUE(windowAt(0, 0, size.width, size.height)) << "the window was not resized";
    EXPECT_EQ(blackOnTheWindowsFarEdgesAfterFrames(), std::vector<std::string>{});
  }
  closeAndExpectCleanEnd();
}

} // namespace
