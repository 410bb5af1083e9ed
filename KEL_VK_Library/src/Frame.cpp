// The four steps of every frame: wait for an image, record, submit, present.
#include "FrameworkState.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr uint64_t noTimeout = std::numeric_limits<uint64_t>::max();

// Acquires attempts this many times, re-creating the swapchain between them, before an
// out-of-date swapchain counts as an error.
constexpr int acquireAttempts = 3;

// The next swapchain image, signalling the frame's image-available semaphore. A swapchain that
// no longer fits the surface is made again by the program's re-creation, where it has one.
uint32_t acquireImage(KelFrameworkState& s) {
  const VkSemaphore imageAvailable = *s.imageAvailableSemaphores[s.currentFrame];
  VkResult result = VK_ERROR_OUT_OF_DATE_KHR;
  uint32_t index = 0;
  for (int attempt = 0; attempt < acquireAttempts; ++attempt) {
    if (s.swapchainOutOfDate && s.recreateSwapchain != nullptr) {
      s.swapchainOutOfDate = false;
      s.recreateSwapchain(s.recreateSwapchainUser);
    }
    result = vkAcquireNextImageKHR(s.device, s.swapchain, noTimeout, imageAvailable,
                                   VK_NULL_HANDLE, &index);
    if (result != VK_ERROR_OUT_OF_DATE_KHR || s.recreateSwapchain == nullptr) break;
    s.swapchainOutOfDate = true;
  }
  vk::resultCheck(vk::Result(result), "vk::Device::acquireNextImageKHR",
                  {vk::Result::eSuccess, vk::Result::eTimeout, vk::Result::eNotReady,
                   vk::Result::eSuboptimalKHR});
  return index;
}

}  // namespace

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

  s.currentImageIndex = acquireImage(s);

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
  const vk::Viewport viewport(0.0f, 0.0f, static_cast<float>(s.imageExtent.width),
                              static_cast<float>(s.imageExtent.height), 0.0f, 1.0f);
  commandBuffer.setViewport(0, viewport);
  commandBuffer.setScissor(0, vk::Rect2D({0, 0}, s.imageExtent));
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

  const VkSemaphore waitSemaphore = renderFinished;
  const VkSwapchainKHR swapchain = s.swapchain;
  VkPresentInfoKHR presentInfo = {};
  presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  presentInfo.waitSemaphoreCount = 1;
  presentInfo.pWaitSemaphores = &waitSemaphore;
  presentInfo.swapchainCount = 1;
  presentInfo.pSwapchains = &swapchain;
  presentInfo.pImageIndices = &s.currentImageIndex;
  const VkResult result = vkQueuePresentKHR(s.queue, &presentInfo);
  // An out-of-date swapchain still waited on the semaphore; the next frame makes a new one.
  if (result == VK_ERROR_OUT_OF_DATE_KHR && s.recreateSwapchain != nullptr) {
    s.swapchainOutOfDate = true;
  } else {
    vk::resultCheck(vk::Result(result), "vk::Queue::presentKHR",
                    {vk::Result::eSuccess, vk::Result::eSuboptimalKHR});
  }

  s.imagesInFlight[s.currentImageIndex] = s.currentFrame;
}

uint32_t kelGetAcquiredSwapchainImageIndex() {
  const KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  return s.currentImageIndex;
}
