// The four steps of every frame: wait for an image, record, submit, present.
#include "FrameworkState.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
constexpr uint64_t noTimeout = std::numeric_limits<uint64_t>::max();
}

double kelWaitForNextSwapchainImage() {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);

  ++s.frameCounter;
  s.currentFrame = static_cast<int32_t>(s.frameCounter % kelFramesInFlight);
  const double startSeconds = glfwGetTime();

  // The slot's fence is signalled once all of the slot's previous frame has finished on the GPU,
  // which also makes its command buffers safe to free.
  const vk::Fence fence = *s.inFlightFences[s.currentFrame];
  (void)s.device.waitForFences(fence, VK_TRUE, noTimeout);
  s.device.resetFences(fence);

  // The fence just reset no longer guards the image it guarded; forget it so that nobody waits
  // on it before it is signalled again.
  const auto guarded = std::find(s.imagesInFlight.begin(), s.imagesInFlight.end(), s.currentFrame);
  if (guarded != s.imagesInFlight.end()) *guarded = -1;

  s.currentImageIndex =
      s.device
          .acquireNextImageKHR(s.swapchain, noTimeout, *s.imageAvailableSemaphores[s.currentFrame],
                               nullptr)
          .value;

  const int32_t guardingSlot = s.imagesInFlight[s.currentImageIndex];
  if (guardingSlot >= 0) {
    (void)s.device.waitForFences(*s.inFlightFences[guardingSlot], VK_TRUE, noTimeout);
  }

  // A semaphore wait orders every later submission on the queue as well, so the frame's command
  // buffer, submitted after this empty batch, needs no wait of its own.
  const vk::Semaphore imageAvailable = *s.imageAvailableSemaphores[s.currentFrame];
  const vk::PipelineStageFlags waitStage = s.dependencyDstStageMask;
  const vk::SubmitInfo acquireWait(imageAvailable, waitStage, {}, {});
  s.queue.submit(acquireWait);

  return glfwGetTime() - startSeconds;
}

void kelStartRecordingCommands() {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);

  // The fence wait of this frame guarantees that the kept buffers are no longer executing; one
  // per swapchain image is kept, the new one makes n + 1.
  const size_t kept = std::max<size_t>(s.swapchainImages.size(), 1);
  while (s.commandBuffers.size() > kept) s.commandBuffers.pop_front();

  const vk::CommandBufferAllocateInfo allocateInfo(*s.commandPool, vk::CommandBufferLevel::ePrimary,
                                                   1);
  // Allocated into a single handle rather than the list allocateCommandBuffersUnique returns,
  // which would be a heap allocation every frame; the owner frees it back to the pool the same way.
  vk::CommandBuffer allocated;
  const vk::Result result = s.device.allocateCommandBuffers(&allocateInfo, &allocated);
  vk::resultCheck(result, "vk::Device::allocateCommandBuffersUnique");
  using Free = vk::UniqueHandleTraits<vk::CommandBuffer, VULKAN_HPP_DEFAULT_DISPATCHER_TYPE>::deleter;
  s.commandBuffers.emplace_back(allocated, Free(s.device, *s.commandPool));
  const vk::CommandBuffer commandBuffer = *s.commandBuffers.back();

  commandBuffer.begin({vk::CommandBufferUsageFlagBits::eOneTimeSubmit});
  const vk::RenderPassBeginInfo beginInfo(*s.renderPass, *s.framebuffers[s.currentImageIndex],
                                          {{0, 0}, s.imageExtent},
                                          s.clearValues[s.currentImageIndex]);
  commandBuffer.beginRenderPass(beginInfo, vk::SubpassContents::eInline);
}

VkCommandBuffer kelGetCurrentCommandBuffer() {
  const KelFrameworkState& s = kelState();
  if (s.commandBuffers.empty()) {
    kelReportError("There are no command buffers. Have you called kelStartRecordingCommands "
                   "beforehand?");
  }
  return *s.commandBuffers.back();
}

void kelEndRecordingCommandsAndSubmit() {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  if (s.commandBuffers.empty()) {
    kelReportError("There are no command buffers which could be recording.Have you called "
                   "kelStartRecordingCommands beforehand?");
  }

  const vk::CommandBuffer commandBuffer = *s.commandBuffers.back();
  commandBuffer.endRenderPass();
  commandBuffer.end();
  const vk::SubmitInfo submitInfo({}, {}, commandBuffer, {});
  s.queue.submit(submitInfo);
}

void kelPresentSwapchainImage() {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);

  // A signal covers everything submitted before it, so this empty batch marks the end of the
  // whole frame for both the presentation engine and the next frame's fence wait.
  const vk::Semaphore renderFinished = *s.renderFinishedSemaphores[s.currentFrame];
  const vk::SubmitInfo frameEnd({}, {}, {}, renderFinished);
  s.queue.submit(frameEnd, *s.inFlightFences[s.currentFrame]);

  const vk::PresentInfoKHR presentInfo(renderFinished, s.swapchain, s.currentImageIndex);
  (void)s.queue.presentKHR(presentInfo);

  s.imagesInFlight[s.currentImageIndex] = s.currentFrame;
}

uint32_t kelGetAcquiredSwapchainImageIndex() {
  const KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  return s.currentImageIndex;
}
