// The GLFW error callback and the game window.
#include "main/Window.h"

#include "log/LogSink.h"
#include "files/Settings.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <kel.h>

void onGlfwError(int code, const char* description) {
  logSink() << "GLFW error " << code << ": " << (description ? description : "") << std::endl;
}

// GLFW's X11 display (declared by GLFW's native header, which would also want the XRandR
// headers); null when GLFW runs on another window system.
extern "C" Display* glfwGetX11Display(void);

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
  // Hidden and captured, so mouse movement is unbounded for mouse look.
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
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
