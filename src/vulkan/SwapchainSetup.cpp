// The game's swapchain and its depth image, made at start-up and again when the window changes.
#include "vulkan/SwapchainSetup.h"

#include "log/LogSink.h"
#include "vulkan/DeviceChoice.h"

#include <algorithm>
#include <string>

// Builds the swapchain, its images, a depth image of the same size and the framework's description
// of them, and replaces the set when the window changes. Both cases go through
// createSwapchainObjects, which reads the size and format from the shared VulkanSetup and writes
// the new handles back into it, so swapchainExtent and surfaceFormat must be set before the call.
// recreateSwapchain keeps the old handles aside, since that call overwrites them, and destroys
// them only after the framework has been given the new set.
void stopUnlessCreated(VkResult result, const char* what) {
  // Vulkan's error codes are negative. Success and status codes such as VK_SUBOPTIMAL_KHR are zero
  // or above and pass.
  if (result >= 0) return;
  const std::string message =
      std::string("Failed to create the ") + what + ": " + kelVkResultToString(result);
  kelReportError(message.c_str());
}

namespace {

// At least two images, and never fewer than the surface asks for: some drivers want three.
std::uint32_t swapchainMinImageCount(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
  VkSurfaceCapabilitiesKHR capabilities = {};
  kelCheckVkResult(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities));
  // A surface minimum of 1 gives 2, and a minimum of 3 gives 3.
  return std::max(2u, capabilities.minImageCount);
}

// The swapchain at the setup's size, retiring `oldSwapchain` (null at start-up); with `logged`,
// its result is written as start-up writes it.
VkSwapchainKHR createSwapchain(const VulkanSetup& setup, VkSurfaceTransformFlagBitsKHR transform,
                               VkSwapchainKHR oldSwapchain, bool logged) {
  VkSwapchainCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = setup.context.surface;
  info.minImageCount = swapchainMinImageCount(setup.context.physicalDevice, setup.context.surface);
  info.imageFormat = setup.surfaceFormat.format;
  info.imageColorSpace = setup.surfaceFormat.colorSpace;
  info.imageExtent = setup.swapchainExtent;
  info.imageArrayLayers = 1;
  // Copying from an image needs the transfer usage from its creation on, so framesReadable must be
  // settled before this runs.
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                    (setup.framesReadable ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  // One family both renders and presents, so the images are not shared between families; in
  // exclusive mode Vulkan ignores the family list below.
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.queueFamilyIndexCount = 1;
  info.pQueueFamilyIndices = &setup.queueFamily;
  info.preTransform = transform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // FIFO is the mode Vulkan requires surfaces to support, so it is used without a query. It
  // presents at the vertical blank, without tearing.
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  info.clipped = VK_TRUE;
  info.oldSwapchain = oldSwapchain;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  const VkResult result = vkCreateSwapchainKHR(setup.context.device, &info, nullptr, &swapchain);
  if (logged) {
    kelCheckVkResultWithStatus(result);
  } else {
    kelCheckVkResult(result);
  }
  stopUnlessCreated(result, "swapchain");
  return swapchain;
}

// One framebuffer composition per swapchain image: its colour image and the shared depth image.
KelSwapchainConfig describeFramebuffers(const VulkanSetup& setup) {
  KelSwapchainConfig config = {};
  config.swapchain = setup.context.swapchain;
  config.imageExtent = setup.swapchainExtent;
  for (VkImage image : setup.swapchainImages) {
    KelSwapchainFramebufferComposition composition = {};
    composition.colorAttachmentImageDetails.image = image;
    composition.colorAttachmentImageDetails.imageFormat = setup.surfaceFormat.format;
    composition.colorAttachmentImageDetails.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    composition.colorAttachmentImageDetails.clearValue.color = {{0.8f, 1.0f, 1.0f, 1.0f}};
    composition.depthAttachmentImageDetails.image = setup.depthImage;
    composition.depthAttachmentImageDetails.imageFormat = VK_FORMAT_D16_UNORM;
    composition.depthAttachmentImageDetails.imageUsage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    composition.depthAttachmentImageDetails.clearValue.depthStencil = {1.0f, 0};
    config.swapchainImages.push_back(composition);
  }
  return config;
}

} // namespace

void createSwapchainObjects(VulkanSetup& setup, VkSurfaceTransformFlagBitsKHR transform,
                            VkSwapchainKHR oldSwapchain, bool logged) {
  RenderContext& context = setup.context;
  context.swapchain = createSwapchain(setup, transform, oldSwapchain, logged);

  std::uint32_t imageCount = 0;
  vkGetSwapchainImagesKHR(context.device, context.swapchain, &imageCount, nullptr);
  setup.swapchainImages.resize(imageCount);
  const VkResult imagesFetched = vkGetSwapchainImagesKHR(context.device, context.swapchain,
                                                         &imageCount, setup.swapchainImages.data());
  // The second call writes back how many images it filled in, and the list is cut to that number.
  setup.swapchainImages.resize(imageCount);
  if (logged) {
    logSink() << "Min images: 2 " << "Swapchain images: " << imageCount << std::endl;
    kelCheckVkResultWithStatus(imagesFetched);
  } else {
    kelCheckVkResult(imagesFetched);
  }

  setup.depthImage = kelCreateImageWithBackingMemory(
      context.physicalDevice, context.device, setup.swapchainExtent.width,
      setup.swapchainExtent.height, VK_FORMAT_D16_UNORM,
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
  // This comes last because it reads the swapchain, extent, images and depth image out of the
  // setup; run earlier in a re-creation, it would describe the old ones.
  setup.swapchainConfig = describeFramebuffers(setup);
}

VkExtent2D recreateSwapchain(VulkanSetup& setup, int width, int height) {
  RenderContext& context = setup.context;
  VkSurfaceCapabilitiesKHR capabilities = {};
  kelCheckVkResult(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context.physicalDevice,
                                                             context.surface, &capabilities));
  const VkSwapchainKHR oldSwapchain = context.swapchain;
  const VkImage oldDepthImage = setup.depthImage;
  // Must be set before createSwapchainObjects, which sizes both the swapchain and the depth image
  // from it. A width of 5000 on a surface whose maximum is 3840 becomes 3840.
  setup.swapchainExtent = clampSwapchainExtent(width, height, capabilities);
  createSwapchainObjects(setup, capabilities.currentTransform, oldSwapchain, false);
  // The framework waits for the device and lets go of the old images before they are destroyed.
  kelRecreateSwapchain(setup.swapchainConfig);
  // Handing the old swapchain to its successor only retires it; it still has to be destroyed.
  vkDestroySwapchainKHR(context.device, oldSwapchain, nullptr);
  kelDestroyImageAndItsBackingMemory(oldDepthImage);
  return setup.swapchainExtent;
}
