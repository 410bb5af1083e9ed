// The GLFW error callback and the game window.
#include "main/Window.h"

#include "log/LogSink.h"
#include "files/Settings.h"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <kel.h>

#include <algorithm>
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

// Where the window was, and how large, before it went fullscreen.
struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
WindowPlace windowedPlace;

// The size the window was made with, which it keeps unless it is fullscreen (its place unused).
WindowPlace ownSize;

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
  GLFWwindow* window =
      createGameWindow(settings.width, settings.height, settings.title, settings.path);
  if (settings.fullscreen) toggleFullscreen(window);
  return window;
}

bool windowIsOpen(GLFWwindow* window) { return !glfwWindowShouldClose(window); }

void pollWindowEvents() { glfwPollEvents(); }

void waitForWindowEvents() { glfwWaitEvents(); }

void followWindowManager(GLFWwindow* window) {
  // The game's own fullscreen sizes the window itself.
  if (glfwGetWindowMonitor(window) != nullptr) return;
  const bool held = fullscreenByWindowManager(window);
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
  if (glfwGetWindowMonitor(window) != nullptr) {
    const WindowPlace& place = windowedPlace;
    glfwSetWindowMonitor(window, nullptr, place.x, place.y, place.width, place.height, GLFW_DONT_CARE);
    return;
  }
  GLFWmonitor* monitor = monitorOf(window);
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  // GLFW has said why through the error callback; the window stays as it is.
  if (mode == nullptr) return;
  glfwGetWindowPos(window, &windowedPlace.x, &windowedPlace.y);
  glfwGetWindowSize(window, &windowedPlace.width, &windowedPlace.height);
  // The monitor's current mode: going fullscreen changes no video mode.
  glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}
