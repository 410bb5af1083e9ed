// The screen overlay: one glyph of the bitmap font in the top-left corner, the health bar (a fill
// tinted by the player's health inside a frame) and the win picture. Each is an overlay render
// object whose model matrix holds a placement in screen space instead of a world transform.
#pragma once

#include "render/Mesh.h"
#include "render/RenderedObject.h"
#include "render/Textures.h"
#include "vulkan/RenderContext.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The overlay's pictures, loaded in this order.
inline constexpr const char* fontPicturePath =
    "assets/textures/64px_arial_black_bitmap_font_no_offset.png";
inline constexpr const char* healthFillPicturePath = "assets/textures/healthbarInside.png";
inline constexpr const char* healthFramePicturePath = "assets/textures/healthbarOutside.png";
inline constexpr const char* winPicturePath = "assets/textures/youwin.png";

// The font picture: one row of cells, the first holding "!".
inline constexpr int fontCellCount = 92;
inline constexpr int firstGlyphCode = 33;

// The character the glyph object shows.
inline constexpr int overlayGlyphCode = 'a';

// Colours every overlay object is created with: no tint, and the second colour the overlay
// shader scales every picture by.
inline constexpr glm::vec4 overlayTint = {0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr glm::vec4 overlaySecondColour = {0.9f, 0.9f, 0.9f, 1.0f};

// Health-bar colours. The middle one is yellow with alpha 0, as the bar has always had it; the
// overlay shader ignores the tint's alpha.
inline constexpr glm::vec4 healthLowColour = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr glm::vec4 healthMiddleColour = {1.0f, 1.0f, 0.0f, 0.0f};
inline constexpr glm::vec4 healthHighColour = {0.0f, 1.0f, 0.0f, 1.0f};

// Two triangles over the four quad corners, for every overlay mesh.
inline const std::vector<std::uint32_t> overlayQuadIndices = {0, 1, 2, 2, 3, 0};

// The unit quad at z = 1; each corner's texture coordinate (in the normal slot) equals its
// position, so the whole picture covers the quad.
std::vector<Vertex> makeOverlayQuad();

// The unit quad with the texture window of one character of the font picture. Codes without a
// glyph (blank and control codes, 127 and everything above) get the zero texture coordinate.
std::vector<Vertex> makeGlyphQuad(int characterCode);

// The placement of a quad with its top-left corner at (a, b) and size (c, d), in half units of
// normalised device coordinates from the screen's top-left corner: the overlay shader multiplies
// the row vector (x, y, 1) of a quad corner by it.
glm::mat4 placementMatrix(float a, float b, float c, float d);

// The four pictures; the overlay objects point at them.
struct OverlayPictures {
  Texture font = {};
  Texture healthFill = {};
  Texture healthFrame = {};
  Texture win = {};
};

// Everything the overlay is made of. The pictures and objects sit behind pointers so that the
// record can move while the all-objects list and the contact scan keep pointing at the objects.
struct Overlay {
  std::unique_ptr<OverlayPictures> pictures;
  Mesh quadMesh = {}; // shared by the health fill and the frame; released once
  std::unique_ptr<RenderedObject> glyph;
  std::unique_ptr<RenderedObject> healthFill;
  std::unique_ptr<RenderedObject> healthFrame;
  std::unique_ptr<RenderedObject> winPicture; // hidden until the enemy is killed
};

// Loads the pictures, builds the meshes and creates the glyph, the health fill, the health frame
// and the win picture in that order, the win picture hidden. A missing or broken picture is
// reported and stops the start-up (AssetLoadError) before any mesh or object exists.
Overlay createOverlay(const RenderContext& context);

// The overlay objects in the order they follow the ground in the all-objects list, which is the
// order they are drawn in: health frame, glyph, health fill, win picture.
std::array<RenderedObject*, 4> overlayObjectsInListOrder(const Overlay& overlay);

// Releases the overlay objects' buffers (the shared quad once); the number released. The overlay
// owns its objects wherever else they are listed.
int destroyOverlay(VkDevice device, Overlay& overlay);

// Points binding 0 of an overlay object's set at its uniform buffer again and binding 1 at its
// picture. An object without a picture gets no picture binding and is hidden, since drawing it
// would read an unwritten descriptor.
void attachOverlayTexture(const RenderContext& context, RenderedObject& object);

// health / maxHealth, kept within [0, 1]; a record without maximum health counts as empty.
float healthFraction(int health, int maxHealth);

// Red below a quarter, green above three quarters, otherwise yellow; both bounds take yellow.
glm::vec4 healthColour(float fraction);

// The per-frame fill update: the fill keeps its left edge at the frame's and is as wide as the
// health fraction of the frame, in the health colour.
void updateHealthBar(RenderedObject& fill, int health, int maxHealth);
