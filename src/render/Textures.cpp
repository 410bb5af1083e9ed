// Picture loading and the teardown of every picture.
#include "render/Textures.h"

#include "files/DataFile.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "render/AssetFailure.h"
#include "render/ImageLayout.h"
#include "vulkan/QueueFamily.h"

#include <kel.h>
#include <stb_image.h>

#include <cstdint>
#include <deque>
#include <string>

namespace {

// Process-wide upload resources and the list of every loaded picture.
struct TextureState {
  VkCommandPool uploadPool = VK_NULL_HANDLE;
  VkFence uploadFence = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  std::deque<Texture> loaded;
};

TextureState textures;

// Records and submits the copy of the staging buffer into the image, leaving the image ready
// for sampling. The command buffer is freed with the pool at teardown.
void submitUpload(const RenderContext& context, VkBuffer staging, VkImage image,
                  std::uint32_t width, std::uint32_t height) {
  VkCommandBufferAllocateInfo allocation = {};
  allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocation.commandPool = textures.uploadPool;
  allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocation.commandBufferCount = 1;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  kelCheckVkResult(vkAllocateCommandBuffers(context.device, &allocation, &commandBuffer));
  VkCommandBufferBeginInfo begin = {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commandBuffer, &begin);
  logSink() << "Beginning CMD Buffer\n";

  // Uploads are rare, so both sides of each change wait for all commands instead of naming the
  // exact stages.
  recordLayoutChange(commandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
  VkBufferImageCopy region = {};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(commandBuffer, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &region);
  recordLayoutChange(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                     VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
  vkEndCommandBuffer(commandBuffer);

  VkSubmitInfo submit = {};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffer;
  kelCheckVkResult(vkQueueSubmit(context.queue, 1, &submit, textures.uploadFence));
}

// Waits for the upload. The staging buffer is released right after, so a slow upload is waited
// for to its end rather than abandoned after the first second.
void waitForUpload(const RenderContext& context, const std::string& path) {
  constexpr std::uint64_t oneSecondInNanoseconds = 1000000000;
  VkResult result =
      vkWaitForFences(context.device, 1, &textures.uploadFence, VK_TRUE, oneSecondInNanoseconds);
  if (result == VK_TIMEOUT) {
    logLine(LogLevel::warning, "TEXTURE",
            "the upload of '" + path + "' takes longer than a second; waiting");
    result = vkWaitForFences(context.device, 1, &textures.uploadFence, VK_TRUE, UINT64_MAX);
  }
  kelCheckVkResult(result);
  vkResetFences(context.device, 1, &textures.uploadFence);
}

// A 2D view of the whole single-level colour image.
VkImageView createView(const RenderContext& context, VkImage image) {
  VkImageViewCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_SRGB;
  info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  vkCreateImageView(context.device, &info, nullptr, &view);
  return view;
}

// Whether a picture of this size has more pixels than a picture of the game may have. The
// product is taken in 64 bits, where two sizes of 31 bits cannot wrap.
bool pixelsPastTheCeiling(std::int32_t width, std::int32_t height) {
  return std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) >
         pictureCeilingPixels;
}

// Stops the start-up, naming the picture and its size, when the size is past the ceiling.
void refusePastTheCeiling(const std::string& path, std::int32_t width, std::int32_t height) {
  if (!pixelsPastTheCeiling(width, height)) return;
  reportAssetFailure("Could not load picture '" + path + "': " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels is more than the " +
                     std::to_string(pictureCeilingPixels) +
                     " pixels (4096 x 4096) a picture of the game may have");
}

} // namespace

void initTextures(const RenderContext& context) {
  VkCommandPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = chooseQueueFamily(context.physicalDevice, context.surface);
  kelCheckVkResult(vkCreateCommandPool(context.device, &poolInfo, nullptr, &textures.uploadPool));

  VkFenceCreateInfo fenceInfo = {};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  kelCheckVkResult(vkCreateFence(context.device, &fenceInfo, nullptr, &textures.uploadFence));

  VkSamplerCreateInfo samplerInfo = {};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  samplerInfo.mipLodBias = 0.0f;
  samplerInfo.anisotropyEnable = VK_FALSE;
  samplerInfo.maxAnisotropy = 0.0f;
  samplerInfo.compareEnable = VK_FALSE;
  samplerInfo.compareOp = VK_COMPARE_OP_NEVER;
  samplerInfo.minLod = 0.0f;
  samplerInfo.maxLod = 1000.0f;
  samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  samplerInfo.unnormalizedCoordinates = VK_FALSE;
  kelCheckVkResult(vkCreateSampler(context.device, &samplerInfo, nullptr, &textures.sampler));
  textures.loaded.clear();
}

Texture loadTexture(const RenderContext& context, const std::string& path) {
  Texture texture = {};
  // One read: the header is checked and the pixels decoded from the very bytes read.
  const DataFile file = readDataFile(path);
  // Missing, the file is reported in the decoder's own words, as it always was.
  if (file.missing) reportAssetFailure("Could not load picture '" + path + "': can't fopen");
  if (!file.usable()) reportAssetFailure("Could not load picture '" + path + "': " + file.problem);
  // The data-file ceiling keeps the size within an int, as the decoder takes it.
  const auto* bytes = reinterpret_cast<const stbi_uc*>(file.bytes.data());
  const auto size = static_cast<int>(file.bytes.size());
  // A few hundred bytes of header can claim gigabytes of pixels: the claim is checked before
  // anything is decoded. A header the decoder cannot read is left to the decoding to report.
  int claimedWidth = 0, claimedHeight = 0, claimedChannels = 0;
  if (stbi_info_from_memory(bytes, size, &claimedWidth, &claimedHeight, &claimedChannels) != 0) {
    refusePastTheCeiling(path, claimedWidth, claimedHeight);
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes, size, &texture.width, &texture.height,
                                          &texture.channels, STBI_rgb_alpha);
  if (pixels != nullptr && pixelsPastTheCeiling(texture.width, texture.height)) {
    stbi_image_free(pixels);
    refusePastTheCeiling(path, texture.width, texture.height);
  }
  if (pixels == nullptr) {
    // The decoder gives no reason for some files cut short near their end.
    const char* reason = stbi_failure_reason();
    const std::string why = reason != nullptr && reason[0] != '\0'
                                ? reason
                                : "its picture data is cut short or damaged";
    reportAssetFailure("Could not load picture '" + path + "': " + why);
  }
  VkPhysicalDeviceProperties device = {};
  vkGetPhysicalDeviceProperties(context.physicalDevice, &device);
  const auto largest = static_cast<std::int32_t>(device.limits.maxImageDimension2D);
  if (texture.width > largest || texture.height > largest) {
    stbi_image_free(pixels);
    reportAssetFailure("Could not load picture '" + path + "': " + std::to_string(texture.width) +
                       " x " + std::to_string(texture.height) + " pixels is larger than the " +
                       std::to_string(largest) + " the device allows");
  }
  const auto width = static_cast<std::uint32_t>(texture.width);
  const auto height = static_cast<std::uint32_t>(texture.height);
  const VkDeviceSize byteSize = VkDeviceSize{width} * height * 4;

  texture.image = kelCreateImageWithBackingMemory(
      width, height, VK_FORMAT_R8G8B8A8_SRGB,
      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
  const VkBuffer staging =
      kelCreateHostCoherentBufferWithBackingMemory(byteSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  kelCopyDataIntoHostCoherentBuffer(staging, pixels, static_cast<std::size_t>(byteSize));
  stbi_image_free(pixels);

  submitUpload(context, staging, texture.image, width, height);
  waitForUpload(context, path);
  kelDestroyHostCoherentBufferAndItsBackingMemory(staging);

  texture.view = createView(context, texture.image);
  texture.imageInfo = {textures.sampler, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  logSink() << "sucessfully loaded image from " << path << "\n";
  textures.loaded.push_back(texture);
  return texture;
}

void destroyTextures(const RenderContext& context) {
  vkDestroyFence(context.device, textures.uploadFence, nullptr);
  vkDestroyCommandPool(context.device, textures.uploadPool, nullptr);
  for (const Texture& texture : textures.loaded) {
    kelDestroyImageAndItsBackingMemory(texture.image);
    vkDestroyImageView(context.device, texture.view, nullptr);
  }
  vkDestroySampler(context.device, textures.sampler, nullptr);
  textures = {};
}

std::size_t loadedTextureCount() { return textures.loaded.size(); }
