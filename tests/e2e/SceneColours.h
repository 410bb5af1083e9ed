// What the level's things look like in a screenshot of the 1280 x 768 window: the colours that
// tell them apart, and the health bar's geometry. Measured on the software driver with the
// level's lights at their start; each test says which of these it relies on.
#pragma once

#include "x11/X11Client.h"

#include <cstdlib>

namespace scene {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 768;
// The rows below this one hold the health bar.
constexpr int aboveHealthBar = windowHeight - 60;

// The clear colour (0.8, 1, 1) through the sRGB swapchain.
inline const X11Screenshot::Pixel sky = {231, 255, 255};

// The ground's green-blue in its cel bands.
inline bool isGround(const X11Screenshot::Pixel& p) {
  return p.g > 200 && p.r < 90 && p.b >= 170 && p.b <= 225;
}

// The ship's browns: red over green over blue, not bright.
inline bool isShip(const X11Screenshot::Pixel& p) {
  return p.r >= 80 && p.r <= 130 && p.r > p.g && p.g > p.b && p.r - p.b >= 35 && p.r - p.b <= 65;
}

// The ship smoke's orange over the sky; the ship's brightest gold is less red.
inline bool isSmoke(const X11Screenshot::Pixel& p) {
  return p.r > 200 && p.g >= 140 && p.g <= 185 && p.b >= 90 && p.b <= 145 && p.r - p.g > 40;
}

// The player's light blue shirt.
inline bool isPlayerShirt(const X11Screenshot::Pixel& p) {
  return p.b - p.r >= 80 && p.g - p.r >= 30 && p.b - p.g >= 30;
}

// The pirate's purple-grey coat and red sash.
inline bool isPirate(const X11Screenshot::Pixel& p) {
  const bool coat = p.r >= 85 && p.r <= 105 && p.b - p.r >= 10 && p.b - p.r <= 25 &&
                    std::abs(p.g - p.r) <= 8;
  const bool sash = p.r > 180 && p.g >= 60 && p.g <= 110 && p.b >= 60 && p.b <= 110 &&
                    std::abs(p.g - p.b) < 10;
  return coat || sash;
}

// The jump particles' deep blue, which nothing else in the level shows.
inline bool isJumpParticle(const X11Screenshot::Pixel& p) {
  return p.b > 120 && p.r < 40 && p.g < 110;
}

// The sword blade's bluish steel grey.
inline bool isSteel(const X11Screenshot::Pixel& p) {
  const int blue = p.b - p.r, green = p.g - p.r;
  return p.r >= 130 && p.r <= 225 && blue >= 5 && blue <= 12 && green >= 1 && green <= 4;
}

// The glyph's near-white grey; the sky is bluer.
inline bool isGlyph(const X11Screenshot::Pixel& p) {
  return p.r > 235 && std::abs(p.r - p.g) < 6 && std::abs(p.g - p.b) < 6;
}

// The win picture's dark blue.
inline bool isWinPicture(const X11Screenshot::Pixel& p) {
  return p.r < 40 && p.g < 60 && p.b > 45 && p.b < 90;
}

// Pixels of the box [left, right) x [top, bottom) for which `is` holds.
template <typename Predicate>
int countPixels(const X11Screenshot& shot, Predicate is, int left = 0, int top = 0,
                int right = windowWidth, int bottom = aboveHealthBar) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) count += is(shot.pixel(x, y)) ? 1 : 0;
  }
  return count;
}

// The row through the middle of the health bar's fill, and the fill's extent when full.
constexpr int barRow = 748;
constexpr int barLeft = 326;
constexpr int barRight = 953;
constexpr int fullBar = barRight - barLeft;

// The fill's colour at a pixel: 'g'reen, 'y'ellow, 'r'ed, or '-' for anything else.
inline char fillColourOf(const X11Screenshot::Pixel& p) {
  if (p.b > 60) return '-';
  if (p.r > 140 && p.g > 140) return 'y';
  if (p.g > 140 && p.r < 60) return 'g';
  if (p.r > 140 && p.g < 60) return 'r';
  return '-';
}

struct BarReading {
  char colour = '-'; // the colour at the fill's left end
  int width = 0;     // pixels of that colour along the bar's row
};

// Reads the health bar's fill from a screenshot.
inline BarReading readBar(const X11Screenshot& shot) {
  BarReading reading;
  reading.colour = fillColourOf(shot.pixel(barLeft + 4, barRow));
  for (int x = barLeft; x <= barRight; ++x) {
    reading.width += fillColourOf(shot.pixel(x, barRow)) == reading.colour ? 1 : 0;
  }
  return reading;
}

} // namespace scene
