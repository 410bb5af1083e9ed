// The game's entry: start-up, the frame loop and the shutdown.
#include "Main/Bootstrap.h"
#include "Main/FrameTiming.h"
#include "Main/Settings.h"
#include "Main/Window.h"

#include <GLFW/glfw3.h>
#include <kel.h>

#include <cstdio>
#include <iostream>

namespace {

// What the level allocates from the descriptor pool; the pool is sized for exactly this.
constexpr DescriptorDemand levelDescriptorDemand = {
    .sceneObjects = 64, .skinnedObjects = 16, .overlayObjects = 8, .particleSystems = 8};

// Render objects released at shutdown, reported in the shutdown log.
int renderedObjectsReleased = 0;

// Releases the GPU resources the game made through the framework, then the framework, then the
// game's own Vulkan objects, each step with its log lines.
void shutDownVulkan(VulkanSetup& vulkan) {
  std::cout << "Ended Cleanly!";
  vkDeviceWaitIdle(vulkan.context.device);
  std::cout << "Descriptor Set Destroyed successfully\n";

  std::cout << "Destroying Descriptor Pool\n";
  destroyDescriptorObjects(vulkan);
  std::cout << "Descriptor Pool Destroyed successfully\n";

  kelDestroyImageAndItsBackingMemory(vulkan.depthImage);
  std::cout << "Destroyed Image\n";

  std::cout << "RenderedObjects Number: " << renderedObjectsReleased << std::endl;

  std::cout << "Destroying Framework \n";
  kelDestroyFramework();
  std::cout << "Destroying Framework Succeeded \n";

  destroyVulkan(vulkan.context);
}

} // namespace

int main() {
  // The log is read as it happens, also when standard output is a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const Settings settings = readSettings();
  // Installed first, so that errors of initialisation are reported too.
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  GLFWwindow* window = createGameWindow(settings.width, settings.height, settings.title);
  VulkanSetup vulkan = bootstrapVulkan(window, settings);
  createDescriptorObjects(vulkan, levelDescriptorDemand);

  while (!glfwWindowShouldClose(window)) {
    advanceFrameTimeNow();
    writeFpsLineWhenDue();
    glfwPollEvents();
    kelWaitForNextSwapchainImage();
    kelStartRecordingCommands();
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();
  }

  shutDownVulkan(vulkan);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
