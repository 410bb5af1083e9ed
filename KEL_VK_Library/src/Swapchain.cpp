// The swapchain's side of the framework: the views and framebuffers made from the caller's
// swapchain images, and their re-creation for a new swapchain of the same formats.
#include "FrameworkState.h"

#include <cstring>
#include <string>

// Turns the caller's swapchain images into image views, clear values and framebuffers held in the
// shared KelFrameworkState. kelAttachmentsOf fixes the attachment order, colour and then optional
// depth, and the render pass check, the views and the clear values all follow it.
// kelCreateAttachmentViews has to run before kelCreateFramebuffers, which reads the views it
// stored. kelRecreateSwapchain validates a new config against the existing render pass, drops the
// old objects and runs both steps again.
std::vector<KelSwapchainImageDetails> kelAttachmentsOf(const KelSwapchainFramebufferComposition& c) {
  std::vector<KelSwapchainImageDetails> attachments = {c.colorAttachmentImageDetails};
  if (c.depthAttachmentImageDetails.image != VK_NULL_HANDLE) {
    attachments.push_back(c.depthAttachmentImageDetails);
  }
  return attachments;
}

// The role comes from the usage bits alone; the format is not consulted.
bool kelIsDepthAttachment(const KelSwapchainImageDetails& details) {
  return (details.imageUsage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
}

namespace {

// Vulkan-Hpp's clear value is the same union as Vulkan's, without a converting constructor.
vk::ClearValue toClearValue(const VkClearValue& value) {
  vk::ClearValue converted;
  // The copy below takes the raw bytes, so a size mismatch between the two unions has to stop the
  // build.
  static_assert(sizeof converted == sizeof value);
  std::memcpy(static_cast<void*>(&converted), &value, sizeof value);
  return converted;
}

// A 2D view of the whole attachment image, depth or colour aspect by its usage.
vk::UniqueImageView createAttachmentView(vk::Device device, const KelSwapchainImageDetails& a) {
  const vk::ImageAspectFlags aspect = kelIsDepthAttachment(a) ? vk::ImageAspectFlagBits::eDepth
                                                              : vk::ImageAspectFlagBits::eColor;
  // The subresource range is mip level 0 with one level and array layer 0 with one layer.
  const vk::ImageViewCreateInfo info({}, a.image, vk::ImageViewType::e2D, vk::Format(a.imageFormat),
                                     vk::ComponentMapping(), {aspect, 0, 1, 0, 1});
  return vk::UniqueImageView(device.createImageView(info), device);
}

// The new swapchain's compositions must fit the render pass: the same attachments, in the same
// formats and roles.
void checkFitsRenderPass(const KelFrameworkState& s, const KelSwapchainConfig& config) {
  for (size_t j = 0; j < config.swapchainImages.size(); ++j) {
    const std::vector<KelSwapchainImageDetails> attachments =
        kelAttachmentsOf(config.swapchainImages[j]);
    // Comparing the counts first keeps k inside attachmentDescriptions: if the render pass has two
    // attachments and a composition has no depth image, 1 == 2 fails and the loop never runs.
    bool fits = attachments.size() == s.attachmentDescriptions.size();
    for (size_t k = 0; fits && k < attachments.size(); ++k) {
      // A missing colour image is caught here, because kelAttachmentsOf adds the colour entry
      // unconditionally. The role test wants no depth bit at k = 0 and the depth bit at k = 1.
      fits = attachments[k].image != VK_NULL_HANDLE &&
             vk::Format(attachments[k].imageFormat) == s.attachmentDescriptions[k].format &&
             kelIsDepthAttachment(attachments[k]) == (k > 0);
    }
    if (!fits) {
      const std::string message = "KelSwapchainConfig::swapchainImages[" + std::to_string(j) +
                                  "] passed to kelRecreateSwapchain does not have the "
                                  "attachments and formats the framework was initialised with";
      kelReportError(message.c_str());
    }
  }
}

}  // namespace

void kelCreateAttachmentViews(KelFrameworkState& s) {
  // Clearing destroys the views still held, and the resize then gives each swapchain image an
  // empty list to fill.
  s.attachmentViews.clear();
  s.attachmentViews.resize(s.swapchainImages.size());
  s.clearValues.clear();
  for (size_t j = 0; j < s.swapchainImages.size(); ++j) {
    const std::vector<KelSwapchainImageDetails> attachments =
        kelAttachmentsOf(s.swapchainImages[j]);
    s.clearValues.emplace_back();
    for (size_t k = 0; k < attachments.size(); ++k) {
      s.attachmentViews[j].push_back(createAttachmentView(s.device, attachments[k]));
      // Views and clear values are pushed in step, so index k means the same attachment in both.
      s.clearValues[j].push_back(toClearValue(attachments[k].clearValue));
    }
  }
}

void kelCreateFramebuffers(KelFrameworkState& s) {
  s.framebuffers.clear();
  for (const std::vector<vk::UniqueImageView>& views : s.attachmentViews) {
    // The create info only points at these handles, so the vector must live until the framebuffer
    // is created. Ownership stays with attachmentViews.
    std::vector<vk::ImageView> handles;
    for (const vk::UniqueImageView& view : views) handles.push_back(*view);
    const vk::FramebufferCreateInfo info({}, *s.renderPass, handles, s.imageExtent.width,
                                         s.imageExtent.height, 1);
    s.framebuffers.push_back(s.device.createFramebufferUnique(info));
  }
}

void kelRecreateSwapchain(const KelSwapchainConfig& config) {
  KelFrameworkState& s = kelState();
  // kelReportError throws, so each check ends the call on failure, and a rejected config leaves
  // the framework state as it was.
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  if (config.swapchain == VK_NULL_HANDLE) {
    kelReportError("Invalid VkSwapchainKHR passed to kelRecreateSwapchain");
  }
  // Either side being too small is enough to fail: 128 x 128 passes, 1920 x 127 does not.
  if (config.imageExtent.width < kelSmallestImageExtent ||
      config.imageExtent.height < kelSmallestImageExtent) {
    kelReportError("VkExtent2D passed to kelRecreateSwapchain through "
                   "KelSwapchainConfig::imageExtent are too small (less than 128)");
  }
  if (config.swapchainImages.empty()) {
    kelReportError("No data about swapchain images passed to kelRecreateSwapchain through "
                   "KelSwapchainConfig::swapchainImages");
  }
  checkFitsRenderPass(s, config);

  // Every frame in flight may still use the old framebuffers and their command buffers.
  s.device.waitIdle();
  s.commandBuffers.clear();
  // Framebuffers go before the views they were made from.
  s.framebuffers.clear();
  s.attachmentViews.clear();
  // The new values are stored before the two create calls, which take the images and the extent
  // from the state and not from config.
  s.swapchain = config.swapchain;
  s.imageExtent = config.imageExtent;
  s.swapchainImages = config.swapchainImages;
  kelCreateAttachmentViews(s);
  kelCreateFramebuffers(s);
  // The new swapchain may have a different number of images, so the list is resized and every
  // entry reset to -1, dropping what was recorded for the old images.
  s.imagesInFlight.assign(s.framebuffers.size(), -1);
  s.swapchainOutOfDate = false;
}

// A later call replaces both values. The user pointer is kept as given, so what it points to must
// stay valid as long as the function can be called.
void kelSetSwapchainRecreation(void (*recreate)(void* user), void* user) {
  KelFrameworkState& s = kelState();
  s.recreateSwapchain = recreate;
  s.recreateSwapchainUser = user;
}
