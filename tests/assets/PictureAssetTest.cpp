// The overlay's pictures, decoded with stb_image as the game decodes them.
#include "AssetPaths.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Decoded RGBA pixels of a committed picture.
struct Picture {
  int width = 0;
  int height = 0;
  int fileChannels = 0;
  std::vector<unsigned char> rgba = {};

  const unsigned char* at(int x, int y) const { return &rgba[4 * (static_cast<size_t>(y) * width + x)]; }
  unsigned char alpha(int x, int y) const { return at(x, y)[3]; }
};

// Decodes with four components requested, the way the texture loader does.
Picture loadPicture(const std::string& file) {
  Picture picture;
  unsigned char* pixels = stbi_load(committedAsset("textures/" + file).c_str(), &picture.width,
                                    &picture.height, &picture.fileChannels, 4);
  if (pixels != nullptr) {
    picture.rgba.assign(pixels, pixels + 4 * static_cast<size_t>(picture.width) * picture.height);
    stbi_image_free(pixels);
  }
  return picture;
}

const char* const fontFile = "64px_arial_black_bitmap_font_no_offset.png";

TEST(AssetPictures, EveryPictureDecodesAsRgba) {
  for (const char* file :
       {fontFile, "healthbarInside.png", "healthbarOutside.png", "youwin.png"}) {
    const Picture picture = loadPicture(file);
    ASSERT_FALSE(picture.rgba.empty()) << file << ": " << stbi_failure_reason();
    EXPECT_EQ(picture.fileChannels, 4) << file;
    EXPECT_GT(picture.width, 0) << file;
    EXPECT_GT(picture.height, 0) << file;
  }
}

// ---------------------------------------------------------------------------------------------
// The font atlas

constexpr int glyphCount = 92;
constexpr int cellPixels = 64;

// The pixel columns and rows the overlay samples for a character: its glyph quad spans
// u0 = (g - g/48) / 92 to u1 = (g + 1 - g/48) / 92 with g = code - 33 (in double precision,
// stored as float) and v from 0.01 to 0.99; a column counts when its centre lies in the span.
struct GlyphWindow {
  int left = 0;
  int right = 0;  // inclusive
  int top = 0;
  int bottom = 0;  // inclusive
};

GlyphWindow windowOf(char character, int atlasWidth, int atlasHeight) {
  const double g = character - 33;
  const auto u0 = static_cast<float>((g - g / 48.0) / glyphCount);
  const auto u1 = static_cast<float>((g + 1.0 - g / 48.0) / glyphCount);
  GlyphWindow window;
  window.left = static_cast<int>(std::ceil(u0 * atlasWidth - 0.5f));
  window.right = static_cast<int>(std::floor(u1 * atlasWidth - 0.5f));
  window.top = static_cast<int>(std::ceil(0.01f * atlasHeight - 0.5f));
  window.bottom = static_cast<int>(std::floor(0.99f * atlasHeight - 0.5f));
  return window;
}

// The smallest box around the glyph's visible pixels, relative to its window; empty when blank.
struct InkBox {
  bool empty = true;
  int left = 0, right = 0, top = 0, bottom = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

InkBox inkOf(const Picture& atlas, const GlyphWindow& w) {
  InkBox box;
  for (int y = 0; y < atlas.height; ++y) {
    for (int x = w.left; x <= w.right; ++x) {
      if (atlas.alpha(x, y) == 0) continue;
      const int px = x - w.left;
      if (box.empty) {
        box = InkBox{false, px, px, y, y};
      } else {
        box.left = std::min(box.left, px);
        box.right = std::max(box.right, px);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

TEST(AssetFontAtlas, IsOneRowOf92CellsOf64PixelsStoredAsRgba) {
  const Picture atlas = loadPicture(fontFile);
  ASSERT_FALSE(atlas.rgba.empty());
  EXPECT_EQ(atlas.width, glyphCount * cellPixels);
  EXPECT_EQ(atlas.height, cellPixels);

  // The PNG header itself: bit depth 8, colour type 6 (RGBA).
  std::ifstream file(committedAsset(std::string("textures/") + fontFile), std::ios::binary);
  std::vector<unsigned char> header(26);
  file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  ASSERT_TRUE(file);
  EXPECT_EQ(header[24], 8);
  EXPECT_EQ(header[25], 6);
}

// Filtering reads a pixel beyond the sampled span, so two clear columns and rows at every edge
// of the window mean the glyph is neither cut off nor touched by its neighbours.
TEST(AssetFontAtlas, EveryGlyphSitsWhollyInsideTheWindowTheOverlaySamples) {
  const Picture atlas = loadPicture(fontFile);
  ASSERT_FALSE(atlas.rgba.empty());
  for (int code = 33; code < 33 + glyphCount; ++code) {
    const auto character = static_cast<char>(code);
    const GlyphWindow w = windowOf(character, atlas.width, atlas.height);
    const InkBox ink = inkOf(atlas, w);
    SCOPED_TRACE(std::string("character '") + character + "'");
    ASSERT_FALSE(ink.empty);
    EXPECT_GE(ink.left, 2);
    EXPECT_LE(ink.right, w.right - w.left - 2);
    EXPECT_GE(ink.top, w.top + 2);
    EXPECT_LE(ink.bottom, w.bottom - 2);
  }
}

TEST(AssetFontAtlas, NothingIsDrawnBeyondTheLastGlyph) {
  const Picture atlas = loadPicture(fontFile);
  ASSERT_FALSE(atlas.rgba.empty());
  const GlyphWindow last = windowOf(static_cast<char>(33 + glyphCount - 1), atlas.width, atlas.height);
  for (int y = 0; y < atlas.height; ++y) {
    for (int x = last.right + 1; x < atlas.width; ++x) ASSERT_EQ(atlas.alpha(x, y), 0) << x << "," << y;
  }
}

TEST(AssetFontAtlas, GlyphsAreWhiteOnTransparent) {
  const Picture atlas = loadPicture(fontFile);
  ASSERT_FALSE(atlas.rgba.empty());
  int inkPixels = 0;
  for (int y = 0; y < atlas.height; ++y) {
    for (int x = 0; x < atlas.width; ++x) {
      const unsigned char* p = atlas.at(x, y);
      if (p[3] == 0) continue;
      ++inkPixels;
      ASSERT_EQ(p[0], 255) << x << "," << y;
      ASSERT_EQ(p[1], 255) << x << "," << y;
      ASSERT_EQ(p[2], 255) << x << "," << y;
    }
  }
  // A heavy face: well over a tenth of the glyph windows is ink.
  EXPECT_GT(inkPixels, atlas.width * atlas.height / 10);
}

// Each case describes where a character's ink lies within its 64-pixel-high window.
struct GlyphShape {
  char character = ' ';
  int topAtLeast = 0;
  int bottomAtMost = 63;
  int maxWidth = 64;
  int minWidth = 0;
  int minHeight = 0;
};

TEST(AssetFontAtlas, GlyphsHaveTheShapesOfTheirCharacters) {
  const GlyphShape shapes[] = {
      {'.', 36, 63, 16, 0, 0},   // low and small
      {'_', 48, 63, 64, 20, 0},  // on the bottom, wide
      {'-', 24, 44, 64, 10, 0},  // in the middle
      {'^', 0, 32, 64, 0, 0},    // up high
      {'|', 0, 63, 14, 0, 44},   // tall and thin
      {'W', 0, 63, 64, 40, 30},  // wide
      {'i', 0, 63, 16, 0, 30},   // narrow
      {'g', 20, 63, 64, 20, 30}, // with a descender
  };
  const Picture atlas = loadPicture(fontFile);
  ASSERT_FALSE(atlas.rgba.empty());
  for (const GlyphShape& shape : shapes) {
    const InkBox ink = inkOf(atlas, windowOf(shape.character, atlas.width, atlas.height));
    SCOPED_TRACE(std::string("character '") + shape.character + "'");
    ASSERT_FALSE(ink.empty);
    EXPECT_GE(ink.top, shape.topAtLeast);
    EXPECT_LE(ink.bottom, shape.bottomAtMost);
    EXPECT_LE(ink.width(), shape.maxWidth);
    EXPECT_GE(ink.width(), shape.minWidth);
    EXPECT_GE(ink.height(), shape.minHeight);
  }
  // Letters share a baseline: 'x' and 'H' end on the same row, 'g' below it.
  const InkBox x = inkOf(atlas, windowOf('x', atlas.width, atlas.height));
  const InkBox h = inkOf(atlas, windowOf('H', atlas.width, atlas.height));
  const InkBox g = inkOf(atlas, windowOf('g', atlas.width, atlas.height));
  EXPECT_NEAR(x.bottom, h.bottom, 1);
  EXPECT_GT(g.bottom, h.bottom + 5);
}

// ---------------------------------------------------------------------------------------------
// The health bar: frame and fill share one quad.

TEST(AssetHealthBar, FrameAndFillAreTheSameSize) {
  const Picture frame = loadPicture("healthbarOutside.png");
  const Picture fill = loadPicture("healthbarInside.png");
  ASSERT_FALSE(frame.rgba.empty());
  ASSERT_FALSE(fill.rgba.empty());
  EXPECT_EQ(frame.width, fill.width);
  EXPECT_EQ(frame.height, fill.height);
  EXPECT_GT(frame.width, 4 * frame.height);  // a long, thin bar
}

TEST(AssetHealthBar, FrameIsAnOpaqueRimAroundATransparentMiddle) {
  const Picture frame = loadPicture("healthbarOutside.png");
  ASSERT_FALSE(frame.rgba.empty());
  const int midX = frame.width / 2, midY = frame.height / 2;
  EXPECT_EQ(frame.alpha(midX, midY), 0);
  EXPECT_EQ(frame.alpha(midX, 1), 255);
  EXPECT_EQ(frame.alpha(midX, frame.height - 2), 255);
  EXPECT_EQ(frame.alpha(1, midY), 255);
  EXPECT_EQ(frame.alpha(frame.width - 2, midY), 255);
}

// The overlay tints the fill with the health colour, so the fill is light and grey.
TEST(AssetHealthBar, FillIsLightGreyThatTakesATint) {
  const Picture fill = loadPicture("healthbarInside.png");
  ASSERT_FALSE(fill.rgba.empty());
  const unsigned char* centre = fill.at(fill.width / 2, fill.height / 2);
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(centre[0], 150);
  EXPECT_EQ(centre[0], centre[1]);
  EXPECT_EQ(centre[1], centre[2]);
}

// Whichever of the two is drawn last, the other stays visible where it is opaque, and along the
// middle row the fill closes the frame's hole without a gap.
TEST(AssetHealthBar, FillExactlyFillsTheFramesHole) {
  const Picture frame = loadPicture("healthbarOutside.png");
  const Picture fill = loadPicture("healthbarInside.png");
  ASSERT_FALSE(frame.rgba.empty());
  ASSERT_EQ(fill.width, frame.width);
  ASSERT_EQ(fill.height, frame.height);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      ASSERT_FALSE(frame.alpha(x, y) > 0 && fill.alpha(x, y) > 0) << x << "," << y;
    }
  }
  const int midY = frame.height / 2;
  for (int x = 0; x < frame.width; ++x) {
    EXPECT_EQ(frame.alpha(x, midY) + fill.alpha(x, midY), 255) << x;
  }
}

// ---------------------------------------------------------------------------------------------
// The win picture

// Its quad is 1.4 x 0.8 of the 1280 x 768 screen's half-units: 896 x 307 pixels.
TEST(AssetWinPicture, HasRoughlyTheShapeOfItsQuad) {
  const Picture win = loadPicture("youwin.png");
  ASSERT_FALSE(win.rgba.empty());
  const double quadAspect = (0.7 * 1280.0) / (0.4 * 768.0);
  const double aspect = static_cast<double>(win.width) / win.height;
  EXPECT_NEAR(aspect, quadAspect, 0.15 * quadAspect);
}

TEST(AssetWinPicture, IsAnOpaquePanelWithMoreThanOneColour) {
  const Picture win = loadPicture("youwin.png");
  ASSERT_FALSE(win.rgba.empty());
  EXPECT_EQ(win.alpha(win.width / 2, win.height / 2), 255);
  EXPECT_EQ(win.alpha(win.width / 2, 20), 255);
  int differentFromFirst = 0;
  const unsigned char* reference = win.at(win.width / 2, 20);
  for (int x = 0; x < win.width; ++x) {
    const unsigned char* p = win.at(x, win.height / 2);
    if (std::abs(p[0] - reference[0]) + std::abs(p[1] - reference[1]) + std::abs(p[2] - reference[2]) > 60) {
      ++differentFromFirst;
    }
  }
  EXPECT_GT(differentFromFirst, win.width / 10);  // the lettering crosses the middle row
}

}  // namespace
