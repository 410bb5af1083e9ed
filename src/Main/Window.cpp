// The GLFW error callback and the game window.
#include "Main/Window.h"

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
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  // GLFW has already said why through the error callback; nothing can be drawn without a window.
  if (window == nullptr) kelReportError("Failed to create the game window");
  // Hidden and captured, so mouse movement is unbounded for mouse look.
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
  return window;
}
