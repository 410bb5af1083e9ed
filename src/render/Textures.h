// Pictures for the overlay: decoded with stb_image, uploaded through a staging buffer into
// sampled images that all share one sampler, and released together at shutdown.
#pragma once

#include "vulkan/RenderContext.h"

#include <cstdint>
#include <string>

// The most pixels a picture may have, whatever its shape: 4096 x 4096, over forty times the
// largest shipped picture (5888 x 64). The header's claim is checked before decoding, since a
// small file can claim gigabytes of pixels.
inline constexpr std::uint64_t pictureCeilingPixels = std::uint64_t{4096} * 4096;

// Everything a descriptor write of one picture needs.
struct Texture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0; // found in the file; the pixels are always expanded to RGBA
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDescriptorImageInfo imageInfo = {}; // shared sampler, view, shader-read-only layout
};
static_assert(sizeof(Texture) == 56);

// Creates the upload command pool, the upload fence and the shared sampler.
void initTextures(const RenderContext& context);

// Loads a picture into a new image, waiting for its upload. A file that cannot be read or
// decoded, or that claims more than pictureCeilingPixels, is reported with its path and stops
// the start-up (AssetLoadError).
Texture loadTexture(const RenderContext& context, const std::string& path);

// Destroys the upload fence and pool, every loaded image and view, and the sampler. Tolerates
// a start-up that stopped before initTextures.
void destroyTextures(const RenderContext& context);

// How many pictures have been loaded and not yet released.
std::size_t loadedTextureCount();
