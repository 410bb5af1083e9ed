// The GLFW error callback and the game window.
#pragma once

#include <string>

struct GLFWwindow;

// GLFW's error callback: one "GLFW error <code>: <description>" line.
void onGlfwError(int code, const char* description);

// Opens the fixed-size game window for Vulkan rendering, with the cursor captured.
GLFWwindow* createGameWindow(int width, int height, const std::string& title);
