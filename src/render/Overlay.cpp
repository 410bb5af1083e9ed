// The screen overlay: its quads, placements, objects, picture bindings and the health bar.
#include "render/Overlay.h"

#include "log/LogSink.h"
#include "render/AssetFailure.h"
#include "vulkan/DescriptorSets.h"

#include <algorithm>
#include <string>

namespace {

// Where each quad sits, as (corner x, corner y, width, height) in half units of normalised
// device coordinates from the top-left corner of the screen.
struct Placement {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};
constexpr Placement glyphPlacement = {0.0f, 0.0f, 0.125f, 0.125f};
constexpr Placement healthFramePlacement = {0.5f, 1.9f, 0.5f, 0.05f};
constexpr Placement winPlacement = {0.3f, 0.3f, 0.7f, 0.4f};

// The glyph window stays inside the cell's height, away from the rows of the cells' edges.
constexpr float glyphTop = 0.01f;
constexpr float glyphBottom = 0.99f;

// Health fractions strictly beyond these take the low or high colour.
constexpr float lowHealthBound = 0.25f;
constexpr float highHealthBound = 0.75f;

glm::mat4 placementMatrixOf(const Placement& p) { return placementMatrix(p.a, p.b, p.c, p.d); }

// The fill's placement for a health fraction: the frame's corner, the frame's width scaled.
glm::mat4 healthFillPlacement(float fraction) {
  return placementMatrix(healthFramePlacement.a, healthFramePlacement.b,
                         healthFramePlacement.c * fraction, healthFramePlacement.d);
}

// Uploads one overlay mesh. A device without memory for it stops the start-up like a broken
// asset, after releasing the overlay meshes made before it.
Mesh makeOverlayMeshOrStop(const RenderContext& context, const std::vector<Vertex>& vertices,
                           const std::string& what, const std::vector<Mesh>& madeBefore) {
  try {
    return createMesh(context, vertices, overlayQuadIndices);
  } catch (const AssetLoadError& failure) {
    for (const Mesh& mesh : madeBefore) destroyMeshOnce(context.device, mesh);
    reportAssetFailure("Could not create the overlay's " + what + " mesh: " + failure.what());
  }
}

// An overlay object on the heap, so that pointers to it survive moves of the overlay record.
std::unique_ptr<RenderedObject> makeOverlayObject(const RenderContext& context, const Mesh& mesh,
                                                  const glm::mat4& placement,
                                                  const Texture& picture) {
  return std::make_unique<RenderedObject>(createOverlayObject(
      mesh, placement, overlayTint, overlaySecondColour, context, &picture));
}

} // namespace

std::vector<Vertex> makeOverlayQuad() {
  return {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
          {{1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}},
          {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
          {{0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}}};
}

std::vector<Vertex> makeGlyphQuad(int characterCode) {
  std::vector<Vertex> quad = makeOverlayQuad();
  // 127 is DEL; codes above it are beyond the font picture, and the repeating sampler would
  // show pieces of other glyphs for them.
  if (characterCode < firstGlyphCode || characterCode >= 127) {
    for (Vertex& corner : quad) corner.normal = {0.0f, 0.0f, 0.0f};
    return quad;
  }
  // The window drifts left by 1/48 of a cell per glyph; the font picture centres every glyph in
  // its own window, so the fraction g / 48 is meant, not an integer quotient.
  const double g = characterCode - firstGlyphCode;
  const float u0 = static_cast<float>((g - g / 48.0) / fontCellCount);
  const float u1 = static_cast<float>((g + 1.0 - g / 48.0) / fontCellCount);
  quad[0].normal = {u0, glyphTop, 1.0f};
  quad[1].normal = {u1, glyphTop, 1.0f};
  quad[2].normal = {u1, glyphBottom, 1.0f};
  quad[3].normal = {u0, glyphBottom, 1.0f};
  return quad;
}

glm::mat4 placementMatrix(float a, float b, float c, float d) {
  // glm indexes [column][row]; the shader multiplies a row vector, so column 0 yields x' and
  // column 1 yields y'. (3, 3) stays 0: the shader sets w itself.
  glm::mat4 matrix(0.0f);
  matrix[0][0] = 2.0f * c;
  matrix[0][2] = a - 1.0f;
  matrix[1][1] = 2.0f * d;
  matrix[1][2] = b - 1.0f;
  matrix[2][2] = 1.0f;
  return matrix;
}

Overlay createOverlay(const RenderContext& context) {
  Overlay overlay = {};
  // Pictures first: a missing one stops the start-up before anything else of the overlay
  // exists, and loaded pictures are released by the texture teardown.
  overlay.pictures = std::make_unique<OverlayPictures>();
  OverlayPictures& pictures = *overlay.pictures;
  pictures.font = loadTexture(context, fontPicturePath);
  pictures.healthFill = loadTexture(context, healthFillPicturePath);
  pictures.healthFrame = loadTexture(context, healthFramePicturePath);
  pictures.win = loadTexture(context, winPicturePath);

  overlay.quadMesh = makeOverlayMeshOrStop(context, makeOverlayQuad(), "quad", {});
  const Mesh glyphMesh = makeOverlayMeshOrStop(context, makeGlyphQuad(overlayGlyphCode), "glyph",
                                               {overlay.quadMesh});
  const Mesh winMesh = makeOverlayMeshOrStop(context, makeOverlayQuad(), "win picture",
                                             {overlay.quadMesh, glyphMesh});

  overlay.glyph = makeOverlayObject(context, glyphMesh, placementMatrixOf(glyphPlacement),
                                    pictures.font);
  overlay.healthFill =
      makeOverlayObject(context, overlay.quadMesh, healthFillPlacement(1.0f), pictures.healthFill);
  overlay.healthFrame = makeOverlayObject(context, overlay.quadMesh,
                                          placementMatrixOf(healthFramePlacement),
                                          pictures.healthFrame);
  overlay.winPicture =
      makeOverlayObject(context, winMesh, placementMatrixOf(winPlacement), pictures.win);
  overlay.winPicture->visible = false;
  return overlay;
}

std::array<RenderedObject*, 4> overlayObjectsInListOrder(const Overlay& overlay) {
  return {overlay.healthFrame.get(), overlay.glyph.get(), overlay.healthFill.get(),
          overlay.winPicture.get()};
}

int destroyOverlay(VkDevice device, Overlay& overlay) {
  int released = 0;
  for (RenderedObject* object : overlayObjectsInListOrder(overlay)) {
    if (object == nullptr) continue;
    destroyRenderedObject(device, *object);
    ++released;
  }
  return released;
}

void attachOverlayTexture(const RenderContext& context, RenderedObject& object) {
  logSink() << "PUTTING TEXTURE INTO GUI OBJECT\n";
  // A set whose allocation failed was reported then; there is nothing to write into.
  const bool hasSet = object.descriptorSet != VK_NULL_HANDLE;
  if (hasSet) writeUniformBinding(context, object.descriptorSet, object.uniformBuffer, 0);
  logSink() << "UPDATED MATRIX\n";
  if (object.texture == nullptr) {
    object.visible = false;
  } else if (hasSet) {
    writeTextureBinding(context.device, object.descriptorSet, object.texture->imageInfo);
  }
  logSink() << "DONE WITH PUTTING TEXTURE INTO GUI OBJECT\n";
}

float healthFraction(int health, int maxHealth) {
  if (maxHealth <= 0) return 0.0f;
  // A negative width would turn the fill over to the left of the frame.
  return std::clamp(static_cast<float>(health) / static_cast<float>(maxHealth), 0.0f, 1.0f);
}

glm::vec4 healthColour(float fraction) {
  if (fraction < lowHealthBound) return healthLowColour;
  if (fraction > highHealthBound) return healthHighColour;
  return healthMiddleColour;
}

void updateHealthBar(RenderedObject& fill, int health, int maxHealth) {
  const float fraction = healthFraction(health, maxHealth);
  fill.modelMatrix = healthFillPlacement(fraction);
  fill.material = healthColour(fraction);
}
