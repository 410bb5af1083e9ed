// The GLFW error callback and the game window.
#include "main/Window.h"

#include "log/LogSink.h"
#include "files/Settings.h"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <kel.h>

#include <algorithm>
#include <clocale>
#include <vector>

void onGlfwError(int code, const char* description) {
  logSink() << "GLFW error " << code << ": " << (description ? description : "") << std::endl;
}

// GLFW's X11 display and a window's X11 window (declared by GLFW's native header, which would
// also want the XRandR headers); the display is null when GLFW runs on another window system.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

// The first error the X server sent while the window was made; 0 for none.
int firstWindowXError = 0;

// Keeps the first X error instead of Xlib's default, which ends the process with a few lines on
// standard error that name neither the size nor where it came from.
int keepFirstXError(Display* /*display*/, XErrorEvent* event) {
  if (firstWindowXError == 0) firstWindowXError = event->error_code;
  return 0;
}

// Makes the window with the X server's errors kept; the first one's text, or an empty text. A
// size the server refuses (one whose low 16 bits are 0, as X carries sizes in 16 bits) fails
// the window's creation, and every request on the window after it.
std::string createWindowWatchingX(int width, int height, const std::string& title,
                                  GLFWwindow*& window) {
  Display* display = glfwGetX11Display();
  firstWindowXError = 0;
  XErrorHandler previous = display ? XSetErrorHandler(keepFirstXError) : nullptr;
  window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (display == nullptr) return {};
  XSync(display, False);
  std::string text;
  if (firstWindowXError != 0) {
    char name[256] = {};
    XGetErrorText(display, firstWindowXError, name, sizeof name);
    text = name;
    if (window != nullptr) glfwDestroyWindow(window);
    window = nullptr;
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  return text;
}

// Where the window was before it went fullscreen (its size unused: see ownSize).
struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
WindowPlace windowedPlace;

// The size the window was made with, which it keeps unless it is fullscreen (its place unused).
WindowPlace ownSize;

// Fullscreen as the game asks for it and as the window manager has it. Where GLFW goes
// fullscreen through the window manager, each change is a request that the window manager
// answers later by setting the window's _NET_WM_STATE, and it may also change the state on its
// own (a key of its own, another client's request). The game's idea follows what the window
// manager shows: a request waits for its answer before the next one is made, so that a burst of
// F11 presses ends as their count says, and a change the window manager made by itself becomes
// what the game wants, so that the next F11 goes the other way.
struct FullscreenState {
  bool throughWindowManager = false; // as GLFW found the window manager when it started
  bool wanted = false;               // what F11 (and the settings) last asked for
  bool asked = false;                // what the window manager was last asked for or chose
  bool awaitingAnswer = false;       // asked, and the window manager has not shown it yet
  int framesAwaited = 0;
};
FullscreenState fullscreenState;

// Frames a request may wait for the window manager's answer; one that ignores it is taken to have
// refused it. A window manager answers within a frame or two.
constexpr int framesToAnswer = 600;

// The first `most` 32-bit items of a window's property of the given type; none when it has none.
std::vector<long> windowProperty(Display* display, Window window, Atom property, Atom type,
                                 long most) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

// Whether the window manager holds the window fullscreen, as the window's _NET_WM_STATE says;
// never on a window system without that property.
bool fullscreenByWindowManager(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return false;
  static const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  static const long fullscreen =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  const auto states = windowProperty(display, glfwGetX11Window(window), state, XA_ATOM, 64);
  return std::find(states.begin(), states.end(), fullscreen) != states.end();
}

// Whether a window manager runs on the display: it names its window on the root window.
bool windowManagerRuns(Display* display) {
  static const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  return !windowProperty(display, DefaultRootWindow(display), check, XA_WINDOW, 1).empty();
}

// Whether the window manager takes fullscreen requests (_NET_WM_STATE_FULLSCREEN among the
// states it names on the root window), which is when GLFW goes fullscreen through it rather than
// by covering the screen with a window of its own.
bool windowManagerTakesFullscreen(Display* display) {
  static const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  static const long fullscreen =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  const auto atoms = windowProperty(display, DefaultRootWindow(display), supported, XA_ATOM, 4096);
  return windowManagerRuns(display) &&
         std::find(atoms.begin(), atoms.end(), fullscreen) != atoms.end();
}

// Asks the window manager to take the window out of its fullscreen, for a fullscreen of its own
// making that GLFW knows nothing of.
void askWindowManagerToLeaveFullscreen(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = glfwGetX11Window(window);
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 0; // _NET_WM_STATE_REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 1; // from an application
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &event);
  XFlush(display);
}

// Shows the window. GLFW's own showing waits until the window is visible, and spins for ever
// when the window manager keeps it iconified from the start; here it is mapped without waiting.
// A window manager gives new windows the keyboard focus itself; without one it is asked for.
void showWindow(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) {
    glfwShowWindow(window);
    return;
  }
  XMapWindow(display, glfwGetX11Window(window));
  XFlush(display);
  if (!windowManagerRuns(display)) glfwFocusWindow(window);
}

// The monitor that holds the window's centre; the primary one when none does.
GLFWmonitor* monitorOf(GLFWwindow* window) {
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  const int centreX = x + width / 2, centreY = y + height / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int left = 0, top = 0;
    glfwGetMonitorPos(monitors[i], &left, &top);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode == nullptr) continue;
    if (centreX >= left && centreX < left + mode->width && centreY >= top &&
        centreY < top + mode->height) {
      return monitors[i];
    }
  }
  return glfwGetPrimaryMonitor();
}

// GLFW's fullscreen on the monitor the window is on, in that monitor's current mode (going
// fullscreen changes no video mode); false when there is no mode to take, which GLFW has said
// why through the error callback.
bool goFullscreen(GLFWwindow* window) {
  GLFWmonitor* monitor = monitorOf(window);
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) return false;
  glfwGetWindowPos(window, &windowedPlace.x, &windowedPlace.y);
  glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  return true;
}

// Out of GLFW's fullscreen, back to the window's place and its own size.
void leaveGlfwFullscreen(GLFWwindow* window) {
  glfwSetWindowMonitor(window, nullptr, windowedPlace.x, windowedPlace.y, ownSize.width,
                       ownSize.height, GLFW_DONT_CARE);
}

// Asks the window manager for the fullscreen the game wants, through GLFW's fullscreen, or for a
// fullscreen the window manager made itself by asking it directly; the answer is awaited.
void askForWantedFullscreen(GLFWwindow* window) {
  FullscreenState& state = fullscreenState;
  if (state.wanted) {
    if (!goFullscreen(window)) {
      state.wanted = state.asked;
      return;
    }
  } else if (glfwGetWindowMonitor(window) != nullptr) {
    leaveGlfwFullscreen(window);
  } else {
    askWindowManagerToLeaveFullscreen(window);
  }
  state.asked = state.wanted;
  state.awaitingAnswer = true;
  state.framesAwaited = 0;
}

// Brings the game's idea of fullscreen in line with the window manager's `held`: an answer ends
// the wait, a change the window manager made by itself is taken on (GLFW's fullscreen is left
// when the window manager let go of it), and a press made while a request waited is asked for.
void agreeWithWindowManager(GLFWwindow* window, bool held) {
  FullscreenState& state = fullscreenState;
  if (state.awaitingAnswer) {
    if (held != state.asked && ++state.framesAwaited < framesToAnswer) return;
    state.awaitingAnswer = false;
  }
  if (held != state.asked) {
    state.asked = held;
    state.wanted = held;
    if (!held && glfwGetWindowMonitor(window) != nullptr) leaveGlfwFullscreen(window);
    return;
  }
  if (state.wanted != state.asked) askForWantedFullscreen(window);
}

} // namespace

GLFWwindow* createGameWindow(int width, int height, const std::string& title,
                             const std::string& settingsFile) {
  // No OpenGL context: the window is presented to through a Vulkan surface.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  // Shown by showWindow, once made.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // GLFW asserts on a negative size instead of failing, so such sizes never reach it.
  if (width <= 0 || height <= 0) {
    const std::string message = "Failed to create the game window: its size " +
                                std::to_string(width) + "x" + std::to_string(height) + " from " +
                                settingsFile + " is not positive";
    kelReportError(message.c_str());
  }
  GLFWwindow* window = nullptr;
  const std::string refusal = createWindowWatchingX(width, height, title, window);
  if (!refusal.empty()) {
    const std::string message = "Failed to create the game window: the X server refused its size " +
                                std::to_string(width) + "x" + std::to_string(height) + " from " +
                                settingsFile + " (" + refusal + ")";
    kelReportError(message.c_str());
  }
  // GLFW has already said why through the error callback; nothing can be drawn without a window.
  if (window == nullptr) kelReportError("Failed to create the game window");
  showWindow(window);
  // Hidden and captured, so mouse movement is unbounded for mouse look.
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
  ownSize.width = width;
  ownSize.height = height;
  return window;
}

GLFWwindow* openGameWindow(const Settings& settings) {
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  Display* display = glfwGetX11Display();
  fullscreenState = {};
  fullscreenState.throughWindowManager = display != nullptr && windowManagerTakesFullscreen(display);
  GLFWwindow* window =
      createGameWindow(settings.width, settings.height, settings.title, settings.path);
  // GLFW sets LC_CTYPE from the player's environment, for text input the game does not take.
  // Everything else runs in the C locale, as the process began: Lua's string.upper and
  // string.lower, string.format's "%q" and the number conversions (LC_NUMERIC, which nothing
  // else sets) then give the same results on every machine, and a demo replays on any of them.
  std::setlocale(LC_ALL, "C");
  if (settings.fullscreen) toggleFullscreen(window);
  return window;
}

bool windowIsOpen(GLFWwindow* window) { return !glfwWindowShouldClose(window); }

void pollWindowEvents() { glfwPollEvents(); }

void waitForWindowEvents() { glfwWaitEvents(); }

void followWindowManager(GLFWwindow* window) {
  const bool held = fullscreenByWindowManager(window);
  if (fullscreenState.throughWindowManager) agreeWithWindowManager(window, held);
  // The game's own fullscreen sizes the window itself; while a request awaits its answer the
  // window manager's state is the one before it.
  if (glfwGetWindowMonitor(window) != nullptr || fullscreenState.awaitingAnswer) return;
  const bool sizeFree = glfwGetWindowAttrib(window, GLFW_RESIZABLE) == GLFW_TRUE;
  if (held == sizeFree) return;
  // A window manager keeps a window of fixed size at that size even in fullscreen, the rest of
  // the screen black: the size is freed while it holds the window fullscreen, fixed after.
  glfwSetWindowAttrib(window, GLFW_RESIZABLE, held ? GLFW_TRUE : GLFW_FALSE);
  if (!held) glfwSetWindowSize(window, ownSize.width, ownSize.height);
}

void closeGameWindow(GLFWwindow* window) {
  if (window != nullptr) glfwDestroyWindow(window);
  glfwTerminate();
}

void toggleFullscreen(GLFWwindow* window) {
  FullscreenState& state = fullscreenState;
  if (state.throughWindowManager) {
    // Another press while a request awaits its answer is asked for once the answer came.
    state.wanted = !state.wanted;
    if (!state.awaitingAnswer && state.wanted != state.asked) askForWantedFullscreen(window);
    return;
  }
  // Without a window manager GLFW's fullscreen takes effect at once: its monitor says the state.
  if (glfwGetWindowMonitor(window) != nullptr) {
    leaveGlfwFullscreen(window);
  } else {
    goFullscreen(window);
  }
}
