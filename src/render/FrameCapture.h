// The picture of a frame as the game presents it: the acquired swapchain image, read back after
// the frame's draws were submitted and before it is presented, and written as a PNG file.
#pragma once

#include "vulkan/RenderContext.h"

#include <string>

// The swapchain image the frame drew into, with what reading it back needs to know.
struct PresentedImage {
  VkImage image = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent = {};
  std::uint32_t queueFamily = 0;
};

// Whether a picture of this format can be written: 8-bit RGBA or BGRA, sRGB or UNORM.
bool canCapture(VkFormat format);

// Copies the image (in the present layout, made with transfer-source usage) into host memory
// and writes it to `path` as an RGB PNG. Waits for the queue: for the odd frame a test or a bug
// report wants, not for every frame. On failure (every write and the close are checked) returns
// false and says why in `error`.
bool captureToPng(const RenderContext& context, const PresentedImage& presented,
                  const std::string& path, std::string& error);
