// The game's entry: start-up, the frame loop and the shutdown.
#include "Main/Bootstrap.h"
#include "Main/FrameTiming.h"
#include "Main/Scene.h"
#include "Main/Settings.h"
#include "Main/Window.h"
#include "render/AssetFailure.h"
#include "render/Draw.h"
#include "render/Lights.h"
#include "render/Pipelines.h"
#include "render/Textures.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <kel.h>

#include <cstdio>
#include <iostream>

namespace {

// The count in the shutdown log's "RenderedObjects Number" line. Set to 0 at start and changed by
// nothing: the line reports it as it stands.
int renderedObjectsReleased = 0;

// The projection, computed once from the settings: vertical field of view in degrees, the
// window's aspect, near and far planes.
glm::mat4 createProjection(const Settings& settings) {
  const auto fovRadians = static_cast<float>(settings.fov / 180.0 * 3.1415925f);
  const auto aspect = static_cast<float>(static_cast<double>(settings.width) / settings.height);
  return kelCreatePerspectiveProjectionMatrix(fovRadians, aspect, static_cast<float>(settings.near),
                                              static_cast<float>(settings.far));
}

// Releases the GPU resources the game made through the framework, then the framework, then the
// game's own Vulkan objects, each step with its log lines. After a start-up that stopped on a
// broken asset it releases what exists, without claiming a clean end.
void shutDownVulkan(VulkanSetup& vulkan, Scene& scene, bool endedCleanly) {
  if (endedCleanly) std::cout << "Ended Cleanly!";
  vkDeviceWaitIdle(vulkan.context.device);
  std::cout << "Descriptor Set Destroyed successfully\n";

  destroyTextures(vulkan.context);

  destroyDescriptorResources(vulkan.context);
  std::cout << "Descriptor Pool Destroyed successfully\n";

  kelDestroyImageAndItsBackingMemory(vulkan.depthImage);
  std::cout << "Destroyed Image\n";

  destroySceneObjects(vulkan.context.device, scene);
  std::cout << "RenderedObjects Number: " << renderedObjectsReleased << std::endl;

  destroyDirLights(scene.lights.directional);
  destroyPointLights(scene.lights.point);
  destroySpotLights(scene.lights.spot);
  std::cout << "Destroying buffer succeeded \n";

  std::cout << "Destroying Graphics Pipeline \n";
  destroyPipelines(scene.overlayPipeline, scene.particlePipeline);
  std::cout << "Destroying Graphics Pipeline Succeeded \n";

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
  wireframe = settings.wireframe;
  // Installed first, so that errors of initialisation are reported too.
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  GLFWwindow* window = createGameWindow(settings.width, settings.height, settings.title);
  VulkanSetup vulkan = bootstrapVulkan(window, settings);
  createScenePipelines();
  const glm::mat4 projection = createProjection(settings);
  // The view-projection before the first frame: a view that steps back from the origin.
  glm::mat4 viewProjection = projection * glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 6.0f});
  createDescriptorObjects(vulkan, levelDescriptorDemand);

  Scene scene = {};
  try {
    buildStaticScene(vulkan.context, scene);
  } catch (const AssetLoadError&) {
    // Reported where the asset was read; what start-up made so far is released in order.
    shutDownVulkan(vulkan, scene, false);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 1;
  }
  const SceneCamera camera = overviewCamera();
  LightCycle lightCycle = {};

  while (!glfwWindowShouldClose(window)) {
    advanceFrameTimeNow();
    writeFpsLineWhenDue();
    glfwPollEvents();
    kelWaitForNextSwapchainImage();
    // The camera step uploads the spot light unchanged every frame.
    uploadUniformArray(vulkan.context, scene.lights.spot);
    lightCycleStep(vulkan.context, lightCycle, scene.lights, scene.allObjects);
    viewProjection = projection * camera.view;
    updateAllObjectUniforms(vulkan.context, scene.allObjects, viewProjection, camera.eye,
                            settings.globalBrightness);
    kelStartRecordingCommands();
    drawFrame(vulkan.context, scene.allObjects, scene.overlayPipeline, scene.particlePipeline, {});
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();
  }

  shutDownVulkan(vulkan, scene, true);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
