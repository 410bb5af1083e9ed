// The game's entry: start-up, the frame loop and the shutdown.
#include "Main/FrameTiming.h"
#include "Main/Settings.h"
#include "Main/Window.h"

#include <GLFW/glfw3.h>

#include <cstdio>

int main() {
  // The log is read as it happens, also when standard output is a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const Settings settings = readSettings();
  // Installed first, so that errors of initialisation are reported too.
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  GLFWwindow* window = createGameWindow(settings.width, settings.height, settings.title);

  while (!glfwWindowShouldClose(window)) {
    advanceFrameTimeNow();
    writeFpsLineWhenDue();
    glfwPollEvents();
  }

  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
