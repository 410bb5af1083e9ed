// A swapchain made again for a window of another size: by the program between frames, and on
// demand when the framework finds the swapchain out of date; the frames after it fill the window.
#include "VulkanFixture.h"

#include <FrameworkState.h>

namespace {

constexpr uint32_t builtInPipelineRed = 0xFF0000;
constexpr VkExtent2D largerWindow = {400, 300};

// One frame of the built-in mesh, from the wait for an image to the present.
void drawBuiltInMeshFrame() {
  kelWaitForNextSwapchainImage();
  kelStartRecordingCommands();
  drawBuiltInMesh();
  kelEndRecordingCommandsAndSubmit();
  kelPresentSwapchainImage();
}

class FrameworkSwapchain : public KelVulkanTest {
public:
  using KelVulkanTest::recreateSwapchain;

protected:
  // The window's far corner and centre show the clear colour and the mesh: the picture fills
  // the larger window, not the corner the first swapchain covered.
  void expectPictureFillsLargerWindow() {
    for (int frame = 0; frame < 3; ++frame) drawBuiltInMeshFrame();
    vkDeviceWaitIdle(device);
    EXPECT_EQ(waitForWindowPixel(largerWindow.width - 3, largerWindow.height - 3, clearColorOnScreen),
              clearColorOnScreen);
    EXPECT_EQ(waitForWindowPixel(largerWindow.width / 2, largerWindow.height / 2, builtInPipelineRed),
              builtInPipelineRed);
    EXPECT_EQ(kelState().imageExtent, vk::Extent2D(largerWindow.width, largerWindow.height));
  }
};

} // namespace

TEST_F(FrameworkSwapchain, ANewSwapchainBetweenFramesKeepsEveryPipelineAndFillsTheWindow) {
  initFramework();
  drawBuiltInMeshFrame();
  const VkPipeline builtIn = *kelState().builtInPipeline;

  // Back and forth a few times, as a player toggling fullscreen would; the last is the larger.
  for (const VkExtent2D size : {largerWindow, VkExtent2D{windowWidth, windowHeight}, largerWindow}) {
    resizeWindow(size.width, size.height);
    recreateSwapchain(size);
    drawBuiltInMeshFrame();
  }
  EXPECT_EQ(static_cast<VkPipeline>(*kelState().builtInPipeline), builtIn);
  EXPECT_EQ(kelState().framebuffers.size(), swapchainImages.size());
  expectPictureFillsLargerWindow();
}

TEST_F(FrameworkSwapchain, AnOutOfDateSwapchainIsMadeAgainByTheProgramBeforeTheNextImage) {
  initFramework();
  static int recreations = 0;
  recreations = 0;
  kelSetSwapchainRecreation(
      [](void* test) {
        ++recreations;
        static_cast<FrameworkSwapchain*>(test)->recreateSwapchain(largerWindow);
      },
      this);
  drawBuiltInMeshFrame();

  // What a present that found the swapchain out of date leaves for the next frame.
  resizeWindow(largerWindow.width, largerWindow.height);
  kelState().swapchainOutOfDate = true;
  drawBuiltInMeshFrame();
  EXPECT_EQ(recreations, 1);
  EXPECT_FALSE(kelState().swapchainOutOfDate);
  expectPictureFillsLargerWindow();
  EXPECT_EQ(recreations, 1);
}

TEST_F(FrameworkSwapchain, ASwapchainOfOtherFormatsIsRefused) {
  initFramework(true);
  KelSwapchainConfig withoutDepth = swapchainConfig(false);
  const KelCapturedReport report = kelCaptureReport([&] { kelRecreateSwapchain(withoutDepth); });
  EXPECT_TRUE(report.thrown);
  EXPECT_NE(report.message.find("does not have the attachments and formats"), std::string::npos)
      << report.message;
}
