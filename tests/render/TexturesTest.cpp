// Pictures: decoding to RGBA, upload into sampled images, drawing them through the overlay,
// repeat addressing, independent loads of one file, the teardown, and unusable files.
#include "RenderFixture.h"
#include "UnusableAssets.h"
#include "../files/FileSwap.h"

#include "render/AssetFailure.h"
#include "render/Overlay.h"
#include "render/Textures.h"

#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

// Red, green / blue, white: a 2 x 2 picture without alpha, every channel 0 or 255 so that the
// sRGB image decodes to the same values.
const unsigned char quadrantPixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;

// The overlay quad with texture coordinates from 0 up to `repeats` on both axes.
std::vector<Vertex> quadVertices(float repeats) {
  return {{{0, 0, 1}, {0, 0, 1}},
          {{1, 0, 1}, {repeats, 0, 1}},
          {{1, 1, 1}, {repeats, repeats, 1}},
          {{0, 1, 1}, {0, repeats, 1}}};
}

// Linear filtering of a 2 x 2 picture blends a little of the neighbouring texels in.
#define EXPECT_NEAR_PIXEL(x, y, colour)                                                         \
  EXPECT_EQ(nearOrSeen(waitForPixelNear((x), (y), (colour), 12), (colour)), (colour)) << "at " << (x) << ", " << (y)

// The wanted colour when the pixel is within tolerance of it, else the pixel itself, so that a
// failure shows what was seen.
std::uint32_t nearOrSeen(std::uint32_t seen, std::uint32_t wanted) {
  const Rgb a = unpackRgb(seen), b = unpackRgb(wanted);
  const bool near = std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
  return near ? wanted : seen;
}

class Textures : public PictureRenderTest {
protected:
  // Writes the quadrant picture into the scratch directory; its path.
  std::string writeQuadrantPicture() {
    const std::string path = scratchPath("quadrants.png").string();
    EXPECT_NE(stbi_write_png(path.c_str(), 2, 2, 3, quadrantPixels, 2 * 3), 0);
    return path;
  }

  // Draws the picture over the whole window, with texture coordinates running to `repeats`.
  void drawFullScreen(const Texture& texture, float repeats) {
    drawPicture(texture, quadVertices(repeats), placementMatrix(0, 0, 1, 1));
  }
};

TEST_F(Textures, ThreeChannelPictureLoadsAsOpaqueRgbaAndRecordsThreeChannels) {
  const std::string path = writeQuadrantPicture();
  testing::internal::CaptureStdout();
  const Texture texture = loadTexture(context, path);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "Beginning CMD Buffer\nsucessfully loaded image from " + path + "\n");
  EXPECT_EQ(texture.width, 2);
  EXPECT_EQ(texture.height, 2);
  EXPECT_EQ(texture.channels, 3);
  EXPECT_NE(texture.image, static_cast<VkImage>(VK_NULL_HANDLE));
  EXPECT_EQ(texture.imageInfo.imageView, texture.view);
  EXPECT_EQ(texture.imageInfo.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

  // The overlay discards pixels whose alpha is below one half: they show only if alpha is 255.
  drawFullScreen(texture, 1.0f);
  const int w = windowWidth, h = windowHeight;
  EXPECT_NEAR_PIXEL(w / 4, h / 4, red);
  EXPECT_NEAR_PIXEL(3 * w / 4, h / 4, green);
  EXPECT_NEAR_PIXEL(w / 4, 3 * h / 4, blue);
  EXPECT_NEAR_PIXEL(3 * w / 4, 3 * h / 4, white);
}

TEST_F(Textures, CoordinatesBeyondOneRepeatThePicture) {
  const Texture texture = loadTexture(context, writeQuadrantPicture());
  drawFullScreen(texture, 2.0f);
  // Twice across: the quadrants come back in the right half and the lower half.
  const int w = windowWidth, h = windowHeight;
  EXPECT_NEAR_PIXEL(w / 8, h / 8, red);
  EXPECT_NEAR_PIXEL(5 * w / 8, h / 8, red);
  EXPECT_NEAR_PIXEL(7 * w / 8, h / 8, green);
  EXPECT_NEAR_PIXEL(5 * w / 8, 7 * h / 8, blue);
  EXPECT_NEAR_PIXEL(7 * w / 8, 7 * h / 8, white);
}

// The file is read once: the picture is the one read, whatever takes the file's place right
// after the read (another picture, of another size), and a FIFO renamed over it is never opened.
TEST_F(Textures, LoadsThePictureItReadWhateverTakesTheFilesPlaceAfterIt) {
  const std::string otherPath = scratchPath("other.png").string();
  const unsigned char otherPixels[3 * 1 * 4] = {0, 0, 0, 255, 9, 9, 9, 255, 99, 99, 99, 255};
  ASSERT_NE(stbi_write_png(otherPath.c_str(), 3, 1, 4, otherPixels, 3 * 4), 0);
  std::ifstream otherFile(otherPath, std::ios::binary);
  const std::string other((std::istreambuf_iterator<char>(otherFile)), std::istreambuf_iterator<char>());
  for (const Swap swap : {Swap::otherBytes, Swap::fifo}) {
    const std::string path = writeQuadrantPicture();
    const SwapAfterRead swapper(path, swap, other);
    testing::internal::CaptureStdout();
    const Texture texture = loadTexture(context, path);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(swapper.swaps(), 1) << swapName(swap);
    EXPECT_EQ(texture.width, 2) << swapName(swap);
    EXPECT_EQ(texture.height, 2) << swapName(swap);
    EXPECT_EQ(texture.channels, 3) << swapName(swap);
    drawFullScreen(texture, 1.0f);
    EXPECT_NEAR_PIXEL(windowWidth / 4, windowHeight / 4, red);
    EXPECT_NEAR_PIXEL(3 * windowWidth / 4, 3 * windowHeight / 4, white);
    std::filesystem::remove(path);
  }
}

// Loaded twice, a file gives two images and two views; the teardown releases both, and the
// fixture's leak check would report either one left behind.
TEST_F(Textures, SameFileTwiceGivesTwoIndependentImages) {
  const std::string path = writeQuadrantPicture();
  const std::size_t before = loadedTextureCount();
  const Texture first = loadTexture(context, path);
  const Texture second = loadTexture(context, path);
  EXPECT_NE(first.image, second.image);
  EXPECT_NE(first.view, second.view);
  EXPECT_EQ(first.imageInfo.sampler, second.imageInfo.sampler); // one shared sampler
  EXPECT_EQ(loadedTextureCount(), before + 2);
}

class UnusablePictures : public Textures, public testing::WithParamInterface<UnusableAsset> {};

TEST_P(UnusablePictures, AreReportedWithTheirPathAndLoadNothing) {
  const std::string path = scratchPath(GetParam().file).string();
  if (GetParam().content) std::ofstream(path) << *GetParam().content;
  testing::internal::CaptureStdout();
  EXPECT_THROW(loadTexture(context, path), AssetLoadError);
  const std::string log = testing::internal::GetCapturedStdout();
  const std::regex line("ERROR: Could not load picture '" + std::regex_replace(path, std::regex("[.]"), "[.]") +
                        "': .+ \\(in Textures\\.cpp at line #[0-9]+\\)\n");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  EXPECT_NE(log.find("': " + GetParam().reason), std::string::npos) << log;
  EXPECT_EQ(loadedTextureCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, UnusablePictures, testing::ValuesIn(unusablePictures()),
                         [](const auto& info) { return info.param.name; });

} // namespace
