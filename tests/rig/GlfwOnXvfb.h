// GLFW initialised on a private X server, for test suites that need GLFW but not the game.
#pragma once

#include "XvfbServer.h"

#include <GLFW/glfw3.h>

#include <cstdlib>

class GlfwOnXvfb {
public:
  GlfwOnXvfb() {
    setenv("DISPLAY", server_.display().c_str(), 1);
    initialised_ = glfwInit() == GLFW_TRUE;
  }
  ~GlfwOnXvfb() {
    if (initialised_) glfwTerminate();
  }
  GlfwOnXvfb(const GlfwOnXvfb&) = delete;
  GlfwOnXvfb& operator=(const GlfwOnXvfb&) = delete;

  bool initialised() const { return initialised_; }

private:
  XvfbServer server_;
  bool initialised_ = false;
};
