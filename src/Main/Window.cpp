// The GLFW error callback and the game window.
#include "Main/Window.h"

#include "Main/Settings.h"

#include <GLFW/glfw3.h>
#include <kel.h>

#include <iostream>

void onGlfwError(int code, const char* description) {
  std::cout << "GLFW error " << code << ": " << (description ? description : "") << std::endl;
}

GLFWwindow* createGameWindow(int width, int height, const std::string& title) {
  // No OpenGL context: the window is presented to through a Vulkan surface.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  // GLFW asserts on a negative size instead of failing, so such sizes never reach it.
  if (width <= 0 || height <= 0) {
    const std::string message = "Failed to create the game window: its size " +
                                std::to_string(width) + "x" + std::to_string(height) + " from " +
                                settingsPath + " is not positive";
    kelReportError(message.c_str());
  }
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  // GLFW has already said why through the error callback; nothing can be drawn without a window.
  if (window == nullptr) kelReportError("Failed to create the game window");
  // Hidden and captured, so mouse movement is unbounded for mouse look.
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
  return window;
}
