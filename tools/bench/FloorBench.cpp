// The floor of the frame-time benchmark: the framework's clear-and-present loop with no scene,
// on the same window, swapchain and depth image as the game. Its frames are timed by the same
// probe as the game's benchmark build (KEL_BENCH_REPORT, KEL_BENCH_WARMUP, KEL_BENCH_FRAMES).
#include "FrameProbe.h"

#include "vulkan/Bootstrap.h"
#include "files/Settings.h"
#include "main/Window.h"

#include <GLFW/glfw3.h>
#include <kel.h>

#include <cstdio>

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Settings settings = readSettings();
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  GLFWwindow* window = createGameWindow(settings.width, settings.height, settings.title);
  VulkanSetup vulkan = bootstrapVulkan(window, settings);

  while (!glfwWindowShouldClose(window)) {
    markFrameStart(window);
    glfwPollEvents();
    kelWaitForNextSwapchainImage();
    kelStartRecordingCommands();
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();
  }

  vkDeviceWaitIdle(vulkan.context.device);
  kelDestroyImageAndItsBackingMemory(vulkan.depthImage);
  kelDestroyFramework();
  destroyVulkan(vulkan.context);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
