// The four frame operations: pacing, the bounded queue of command buffers, and what reaches the
// screen.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

namespace {

// Drives the framework through its frame cycle of wait, start recording, end and submit, then
// present, and reads its state through kelState between the steps. A long run, with and without
// depth, checks the limits on every frame and then the pixels in the window. Shorter tests look at
// the first frame, at calls made before recording has started, and at teardown after some frames.
// Each test calls initFramework first.
constexpr uint32_t builtInPipelineRed = 0xFF0000;

// The parameter is handed to initFramework: true asks for a depth attachment.
class FrameworkFrames : public KelVulkanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrameworkFrames, HundredsOfFramesKeepAtMostOneCommandBufferMoreThanImages) {
  initFramework(GetParam());
  const KelFrameworkState& s = kelState();
  const size_t imageCount = swapchainImages.size();
  // Meant to be far more than the image count, so the list of command buffers reaches its limit
  // early and has to hold it. With three images its size runs 1, 2, 3, 4, 4 and so on.
  constexpr uint64_t frameCount = 300;

  const auto loopStart = std::chrono::steady_clock::now();
  for (uint64_t frame = 0; frame < frameCount; ++frame) {
    const auto waitStart = std::chrono::steady_clock::now();
    const double waitedSeconds = kelWaitForNextSwapchainImage();
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    ASSERT_GE(waitedSeconds, 0.0);
    // The wait the framework reports lies inside the span measured around the call; the extra
    // millisecond allows for differences in timing.
    ASSERT_LE(waitedSeconds, wallSeconds + 1e-3);
    ASSERT_EQ(s.frameCounter, frame);
    // There is a single frame slot, so the index stays 0 while the counter climbs.
    ASSERT_EQ(s.currentFrame, 0);
    ASSERT_LT(s.currentImageIndex, imageCount);

    kelStartRecordingCommands();
    // Old buffers are freed only down to one per image; the new one makes n + 1.
    ASSERT_EQ(s.commandBuffers.size(), std::min<size_t>(frame + 1, imageCount + 1));
    drawBuiltInMesh();
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();

    // One frame slot guards exactly the image just presented.
    ASSERT_EQ(s.imagesInFlight[s.currentImageIndex], 0);
    ASSERT_EQ(std::count(s.imagesInFlight.begin(), s.imagesInFlight.end(), 0), 1);
  }
  // Waits for the submitted work, so that the time taken covers finished frames and not just
  // queued ones.
  vkDeviceWaitIdle(device);
  const double loopSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
  // For example 300 frames in 1.5 seconds give 200. The rate is recorded and printed but not
  // asserted, as it depends on the machine.
  const double framesPerSecond = frameCount / loopSeconds;
  RecordProperty("framesPerSecond", std::to_string(framesPerSecond));
  std::cout << "frames per second with " << (GetParam() ? "" : "no ") << "depth: " << framesPerSecond
            << std::endl;

  // The clear colour around the mesh, the built-in pipeline's red on it.
  EXPECT_EQ(waitForWindowPixel(2, 2, clearColorOnScreen), clearColorOnScreen);
  EXPECT_EQ(waitForWindowPixel(windowWidth / 2, windowHeight / 2, builtInPipelineRed),
            builtInPipelineRed);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDepth, FrameworkFrames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithDepth" : "WithoutDepth";
                         });

class FrameworkFrame : public KelVulkanTest {};

TEST_F(FrameworkFrame, FirstFrameFindsNoImageInFlightAndLeavesOneBehind) {
  initFramework();
  const KelFrameworkState& s = kelState();
  // One entry per swapchain image; -1 means that no frame slot guards it.
  ASSERT_EQ(s.imagesInFlight, std::vector<int32_t>(swapchainImages.size(), -1));

  kelWaitForNextSwapchainImage();
  EXPECT_EQ(s.frameCounter, 0u);
  EXPECT_EQ(s.currentFrame, 0);
  // The fence, created signalled, was waited on and reset for this frame.
  EXPECT_EQ(vkGetFenceStatus(device, *s.inFlightFences[0]), VK_NOT_READY);
  // Waiting alone ties no slot to the acquired image; its entry turns 0 later in the frame.
  EXPECT_EQ(s.imagesInFlight, std::vector<int32_t>(swapchainImages.size(), -1));

  kelStartRecordingCommands();
  EXPECT_EQ(kelGetCurrentCommandBuffer(), static_cast<VkCommandBuffer>(*s.commandBuffers.back()));
  kelEndRecordingCommandsAndSubmit();
  kelPresentSwapchainImage();
  std::vector<int32_t> expected(swapchainImages.size(), -1);
  // With three images and index 1 acquired, the list becomes -1, 0, -1.
  expected[s.currentImageIndex] = 0;
  EXPECT_EQ(s.imagesInFlight, expected);

  // The frame's end signals the fence.
  vkDeviceWaitIdle(device);
  EXPECT_EQ(vkGetFenceStatus(device, *s.inFlightFences[0]), VK_SUCCESS);
}

// The framework is initialised but no recording has started, so the list of command buffers is
// empty. Each operation reports that with its own message.
TEST_F(FrameworkFrame, CommandBufferOperationsNeedAStartedFrame) {
  initFramework();
  const std::string noneMessage =
      "There are no command buffers. Have you called kelStartRecordingCommands beforehand?";
  const std::string notRecordingMessage =
      "There are no command buffers which could be recording.Have you called "
      "kelStartRecordingCommands beforehand?";

  const KelCapturedReport current = kelCaptureReport([] { kelGetCurrentCommandBuffer(); });
  EXPECT_TRUE(current.thrown);
  EXPECT_EQ(current.message, noneMessage);
  EXPECT_TRUE(kelIsReportLine(current.output, noneMessage, "Frame.cpp")) << current.output;

  const KelCapturedReport end = kelCaptureReport([] { kelEndRecordingCommandsAndSubmit(); });
  EXPECT_TRUE(end.thrown);
  EXPECT_EQ(end.message, notRecordingMessage);
  EXPECT_TRUE(kelIsReportLine(end.output, notRecordingMessage, "Frame.cpp")) << end.output;
}

TEST_F(FrameworkFrame, TeardownAfterFramesFreesEveryCommandBuffer) {
  initFramework();
  for (int frame = 0; frame < 10; ++frame) {
    kelWaitForNextSwapchainImage();
    kelStartRecordingCommands();
    kelEndRecordingCommandsAndSubmit();
    kelPresentSwapchainImage();
  }
  // Ten frames leave one buffer more than there are images, so teardown has several to free.
  EXPECT_EQ(kelState().commandBuffers.size(), swapchainImages.size() + 1);
  kelDestroyFramework();
  EXPECT_TRUE(kelState().commandBuffers.empty());
  // After teardown this getter still complains about missing command buffers, not about an
  // uninitialised framework.
  const KelCapturedReport current = kelCaptureReport([] { kelGetCurrentCommandBuffer(); });
  EXPECT_EQ(current.message,
            "There are no command buffers. Have you called kelStartRecordingCommands beforehand?");
}

}  // namespace
