// The screen overlay: glyph quads against the shipped font picture, placement matrices, the
// health bar's width and colour, the four overlay objects and their picture bindings, and the
// overlay drawn on the software driver and read back from the window.
#include "RenderFixture.h"

#include "render/Draw.h"
#include "render/Overlay.h"
#include "render/Pipelines.h"
#include "render/Textures.h"

#include <kel.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace {

// The corners of the overlay quad, in vertex order.
const glm::vec3 quadCorners[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Where a placement sends a quad corner: the row vector (x, y, 1) times the matrix, as the
// overlay's vertex shader computes it.
glm::vec2 placed(const glm::mat4& placement, float x, float y) {
  const glm::vec4 row = glm::vec4(x, y, 1.0f, 0.0f) * placement;
  return {row.x, row.y};
}

#define EXPECT_VEC2_NEAR(actual, expected)                                                   \
  do {                                                                                       \
    const glm::vec2 a_ = (actual), e_ = (expected);                                          \
    EXPECT_NEAR(a_.x, e_.x, 1e-6f) << "x";                                                   \
    EXPECT_NEAR(a_.y, e_.y, 1e-6f) << "y";                                                   \
  } while (false)

// ---------------------------------------------------------------------------------------------
// Glyph quads.

struct GlyphCase {
  std::string name;
  int code = 0;
  bool blank = false;
  float u0 = 0.0f, u1 = 0.0f; // the texture window when not blank
};

void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.name; }

class GlyphQuads : public testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphQuads, SpanTheQuadWithTheGlyphsWindowOrTheZeroCoordinate) {
  const GlyphCase& c = GetParam();
  const std::vector<Vertex> quad = makeGlyphQuad(c.code);
  ASSERT_EQ(quad.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(quad[i].position, quadCorners[i]) << "corner " << i;
  if (c.blank) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quad[i].normal, glm::vec3(0.0f)) << "corner " << i;
    return;
  }
  const glm::vec3 expected[4] = {
      {c.u0, 0.01f, 1.0f}, {c.u1, 0.01f, 1.0f}, {c.u1, 0.99f, 1.0f}, {c.u0, 0.99f, 1.0f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(quad[i].normal.x, expected[i].x, 1e-5f) << "corner " << i;
    EXPECT_EQ(quad[i].normal.y, expected[i].y) << "corner " << i;
    EXPECT_EQ(quad[i].normal.z, expected[i].z) << "corner " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Characters, GlyphQuads,
    testing::Values(GlyphCase{"ExclamationMark", '!', false, 0.0f, 1.0f / 92.0f},
                    // g = 64: the window starts 64/48 of a cell left of cell 64.
                    GlyphCase{"SmallA", 'a', false, 0.68116f, 0.69203f},
                    GlyphCase{"Blank", ' ', true},
                    GlyphCase{"Tab", '\t', true},
                    GlyphCase{"Zero", 0, true},
                    GlyphCase{"Delete", 127, true},
                    // Beyond the font picture the repeating sampler would show other glyphs.
                    GlyphCase{"BeyondAscii", 200, true},
                    GlyphCase{"Negative", -3, true}),
    [](const auto& info) { return info.param.name; });

// The shipped font picture, decoded with stb_image.
struct FontPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  int alpha(int x, int y) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
};

FontPicture loadFontPicture() {
  FontPicture picture = {};
  const std::string path = std::string(KEL_SOURCE_DIR) + "/" + fontPicturePath;
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
  if (pixels == nullptr) return picture;
  picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(picture.width) * picture.height * 4);
  stbi_image_free(pixels);
  return picture;
}

// For every character the font picture holds, the glyph quad's window contains the whole glyph,
// centred: the window's edge columns and rows are clear and the ink sits in its middle. A window
// off by a cell or drifting at another rate cuts glyphs or sits beside them.
TEST(GlyphWindows, HoldEveryGlyphOfTheFontPictureWholeAndCentred) {
  const FontPicture font = loadFontPicture();
  ASSERT_EQ(font.width, fontCellCount * 64);
  ASSERT_EQ(font.height, 64);
  for (int code = firstGlyphCode; code < firstGlyphCode + fontCellCount; ++code) {
    const std::vector<Vertex> quad = makeGlyphQuad(code);
    const int left = static_cast<int>(std::ceil(quad[0].normal.x * font.width));
    const int right = static_cast<int>(std::floor(quad[1].normal.x * font.width)) - 1;
    const int top = static_cast<int>(std::ceil(quad[0].normal.y * font.height));
    const int bottom = static_cast<int>(std::floor(quad[2].normal.y * font.height)) - 1;
    ASSERT_GE(right - left, 60) << "code " << code;
    int inkLeft = font.width, inkRight = -1;
    bool edgeClear = true;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const bool ink = font.alpha(x, y) > 0;
        if (ink && (x == left || x == right || y == top || y == bottom)) edgeClear = false;
        if (font.alpha(x, y) >= 128) {
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
      }
    }
    EXPECT_TRUE(edgeClear) << "code " << code << " is cut by its window";
    ASSERT_GE(inkRight, inkLeft) << "code " << code << " has no ink in its window";
    const double inkCentre = (inkLeft + inkRight + 1) / 2.0;
    const double windowCentre = (left + right + 1) / 2.0;
    EXPECT_NEAR(inkCentre, windowCentre, 6.0) << "code " << code;
  }
}

// ---------------------------------------------------------------------------------------------
// Placement matrices.

struct PlacementCase {
  std::string name;
  float a = 0, b = 0, c = 0, d = 0;
  glm::vec2 topLeft = {0, 0};     // where quad corner (0, 0) lands, in device coordinates
  glm::vec2 bottomRight = {0, 0}; // where quad corner (1, 1) lands
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class Placements : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placements, MapTheQuadCornersToCornerAndSizeInHalfUnitsFromTheTopLeft) {
  const PlacementCase& p = GetParam();
  const glm::mat4 matrix = placementMatrix(p.a, p.b, p.c, p.d);
  EXPECT_VEC2_NEAR(placed(matrix, 0, 0), p.topLeft);
  EXPECT_VEC2_NEAR(placed(matrix, 1, 0), glm::vec2(p.bottomRight.x, p.topLeft.y));
  EXPECT_VEC2_NEAR(placed(matrix, 1, 1), p.bottomRight);
  EXPECT_VEC2_NEAR(placed(matrix, 0, 1), glm::vec2(p.topLeft.x, p.bottomRight.y));
}

INSTANTIATE_TEST_SUITE_P(
    Quads, Placements,
    testing::Values(PlacementCase{"WholeScreen", 0, 0, 1, 1, {-1, -1}, {1, 1}},
                    PlacementCase{"Glyph", 0, 0, 0.125f, 0.125f, {-1, -1}, {-0.75f, -0.75f}},
                    PlacementCase{"HealthFrame", 0.5f, 1.9f, 0.5f, 0.05f, {-0.5f, 0.9f}, {0.5f, 1.0f}},
                    PlacementCase{"WinPicture", 0.3f, 0.3f, 0.7f, 0.4f, {-0.7f, -0.7f}, {0.7f, 0.1f}},
                    PlacementCase{"BottomRightQuarter", 1, 1, 0.5f, 0.5f, {0, 0}, {1, 1}},
                    // Every parameter different, so that none can stand in for another.
                    PlacementCase{"FourDifferentValues", 0.3f, 0.2f, 0.7f, 0.4f, {-0.7f, -0.8f},
                                  {0.7f, 0.0f}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The health bar.

struct HealthCase {
  int health = 0;
  int maxHealth = 0;
  float rightEdge = 0.0f; // device x of the fill's right edge; the left edge stays at -0.5
  glm::vec4 colour = {0, 0, 0, 0};
};

void PrintTo(const HealthCase& c, std::ostream* out) {
  *out << c.health << " of " << c.maxHealth;
}

class HealthBar : public testing::TestWithParam<HealthCase> {};

const glm::vec4 red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, yellowNoAlpha = {1, 1, 0, 0};

TEST_P(HealthBar, FillWidthFollowsTheFractionAndColourTakesStrictBounds) {
  const HealthCase& c = GetParam();
  RenderedObject fill = {};
  fill.material = {0.5f, 0.5f, 0.5f, 0.5f}; // anything; the update replaces it
  updateHealthBar(fill, c.health, c.maxHealth);
  EXPECT_VEC2_NEAR(placed(fill.modelMatrix, 0, 0), glm::vec2(-0.5f, 0.9f));
  EXPECT_VEC2_NEAR(placed(fill.modelMatrix, 1, 1), glm::vec2(c.rightEdge, 1.0f));
  EXPECT_EQ(fill.material, c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, HealthBar,
    testing::Values(HealthCase{100, 100, 0.5f, green},       // covers the frame exactly
                    HealthCase{76, 100, 0.26f, green},
                    HealthCase{75, 100, 0.25f, yellowNoAlpha}, // 0.75 is not above 0.75
                    HealthCase{50, 100, 0.0f, yellowNoAlpha},
                    HealthCase{25, 100, -0.25f, yellowNoAlpha}, // 0.25 is not below 0.25
                    HealthCase{24, 100, -0.26f, red},
                    HealthCase{20, 100, -0.3f, red},          // the left fifth
                    HealthCase{150, 100, 0.5f, green},        // never wider than the frame
                    HealthCase{-10, 100, -0.5f, red},         // never turned over to the left
                    HealthCase{0, 0, -0.5f, red}),            // no maximum: empty, no division
    [](const auto& info) {
      const int health = info.param.health;
      return (health < 0 ? "Minus" + std::to_string(-health) : std::to_string(health)) + "Of" +
             std::to_string(info.param.maxHealth);
    });

// ---------------------------------------------------------------------------------------------
// The overlay objects on the software driver.

// Polls the window pixel until `accept` holds or a few seconds pass; returns the last pixel.
std::uint32_t pixelWhen(const std::function<std::uint32_t()>& read,
                        const std::function<bool(Rgb)>& accept) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint32_t seen = read();
  while (!accept(unpackRgb(seen)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = read();
  }
  return seen;
}

bool isGreen(Rgb p) { return p.g >= 80 && p.r <= 20 && p.b <= 20; }
bool isRed(Rgb p) { return p.r >= 80 && p.g <= 20 && p.b <= 20; }
bool isYellow(Rgb p) { return p.r >= 80 && std::abs(p.r - p.g) <= 10 && p.b <= 20; }

std::string describe(std::uint32_t pixel) {
  const Rgb p = unpackRgb(pixel);
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// A placed picture on the screen: through the overlay's shaders, the quad covers the pixels
// between the corners its placement sends it to, and nothing beyond them.
class PlacedPicture : public PictureRenderTest {};

TEST_F(PlacedPicture, CoversTheRectangleBetweenItsPlacedCornersAndNothingElse) {
  const std::string path = scratchPath("white.png").string();
  const unsigned char opaqueWhite[] = {255, 255, 255, 255};
  ASSERT_NE(stbi_write_png(path.c_str(), 1, 1, 4, opaqueWhite, 4), 0);
  testing::internal::CaptureStdout();
  const Texture picture = loadTexture(context, path);
  testing::internal::GetCapturedStdout();
  drawPicture(picture, makeOverlayQuad(), placementMatrix(0.3f, 0.2f, 0.7f, 0.4f));

  // Device x -0.7 to 0.7 and y -0.8 to 0.0 (the placement case FourDifferentValues): window
  // columns 48 to 271 and rows 24 to 119. The probes stand a pixel inside or outside, and the
  // drawn ones come first, so that the picture is on the screen when the others are read.
  struct Probe {
    const char* where;
    int x, y;
    std::uint32_t colour;
  };
  const std::uint32_t white = 0xFFFFFF;
  const Probe probes[] = {
      {"top-left corner", 49, 25, white},     {"top-right corner", 270, 25, white},
      {"bottom-left corner", 49, 118, white}, {"bottom-right corner", 270, 118, white},
      {"middle", 160, 72, white},             {"left of the top", 46, 25, sky},
      {"left of the bottom", 46, 118, sky},   {"right of the top", 273, 25, sky},
      {"right of the bottom", 273, 118, sky}, {"above the left", 49, 22, sky},
      {"above the right", 270, 22, sky},      {"below the left", 49, 121, sky},
      {"below the right", 270, 121, sky},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(waitForWindowPixel(probe.x, probe.y, probe.colour), probe.colour)
        << probe.where << " (" << probe.x << ", " << probe.y << ")";
  }
}

class OverlayObjects : public PictureRenderTest {
protected:
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      destroyOverlay(device, overlay);
      if (pipeline != VK_NULL_HANDLE) kelDestroyGraphicsPipeline(pipeline);
    }
    PictureRenderTest::TearDown();
  }

  // The overlay as the level makes it, with its pictures bound.
  void makeOverlay() {
    testing::internal::CaptureStdout();
    overlay = createOverlay(context);
    setUpLog = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (RenderedObject* object : overlayObjectsInListOrder(overlay)) {
      attachOverlayTexture(context, *object);
    }
    attachLog = testing::internal::GetCapturedStdout();
  }

  // Draws the overlay objects in list order for a few frames, after the health-bar update and
  // the uniform update a frame makes.
  void drawOverlay(int health, int maxHealth) {
    if (pipeline == VK_NULL_HANDLE) pipeline = createOverlayPipeline();
    updateHealthBar(*overlay.healthFill, health, maxHealth);
    const std::array<RenderedObject*, 4> listed = overlayObjectsInListOrder(overlay);
    const std::vector<RenderedObject*> all(listed.begin(), listed.end());
    for (RenderedObject* object : all) {
      updateObjectUniforms(*object, glm::mat4(1.0f), {0, 0, 0, 1}, 0.5f);
    }
    for (int frame = 0; frame < 3; ++frame) {
      renderFrame([&] { drawFrame(context, all, pipeline, VK_NULL_HANDLE, {}); });
    }
    vkDeviceWaitIdle(device);
  }

  // Window pixel of a device coordinate.
  static int pixelX(float deviceX) { return static_cast<int>((deviceX + 1.0f) / 2.0f * windowWidth); }
  static int pixelY(float deviceY) { return static_cast<int>((deviceY + 1.0f) / 2.0f * windowHeight); }

  std::uint32_t pixelWhen(int x, int y, const std::function<bool(Rgb)>& accept) const {
    return ::pixelWhen([this, x, y] { return windowPixel(x, y); }, accept);
  }

  // A window pixel where no overlay object reaches: what the clear colour looks like.
  std::uint32_t background() const { return windowPixel(windowWidth - 10, windowHeight - 40); }

  Overlay overlay = {};
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::string setUpLog;
  std::string attachLog;

  // The fill's middle row: the bar spans device y 0.9 to 1.0, the picture's rim the outer sixth.
  const int barRow = pixelY(0.95f);
};

TEST_F(OverlayObjects, AreCreatedGlyphFillFrameWinAndListedFrameGlyphFillWin) {
  const int firstSerial = nextRenderedObjectSerial();
  makeOverlay();
  ASSERT_TRUE(overlay.glyph && overlay.healthFill && overlay.healthFrame && overlay.winPicture);

  // The pictures load in the order font, fill, frame, win picture.
  const std::string loaded = "sucessfully loaded image from ";
  std::size_t at = 0;
  for (const char* path : {fontPicturePath, healthFillPicturePath, healthFramePicturePath, winPicturePath}) {
    const std::size_t found = setUpLog.find(loaded + path + "\n", at);
    EXPECT_NE(found, std::string::npos) << path << " not loaded after the previous one:\n" << setUpLog;
    at = found == std::string::npos ? at : found;
  }

  // Creation order shows in the serial names.
  EXPECT_EQ(overlay.glyph->name, std::to_string(firstSerial));
  EXPECT_EQ(overlay.healthFill->name, std::to_string(firstSerial + 1));
  EXPECT_EQ(overlay.healthFrame->name, std::to_string(firstSerial + 2));
  EXPECT_EQ(overlay.winPicture->name, std::to_string(firstSerial + 3));

  const std::array<RenderedObject*, 4> listed = overlayObjectsInListOrder(overlay);
  EXPECT_EQ(listed[0], overlay.healthFrame.get());
  EXPECT_EQ(listed[1], overlay.glyph.get());
  EXPECT_EQ(listed[2], overlay.healthFill.get());
  EXPECT_EQ(listed[3], overlay.winPicture.get());

  EXPECT_EQ(overlay.glyph->texture, &overlay.pictures->font);
  EXPECT_EQ(overlay.healthFill->texture, &overlay.pictures->healthFill);
  EXPECT_EQ(overlay.healthFrame->texture, &overlay.pictures->healthFrame);
  EXPECT_EQ(overlay.winPicture->texture, &overlay.pictures->win);
  EXPECT_EQ(overlay.pictures->font.width, 92 * 64);
  EXPECT_EQ(overlay.pictures->win.width, 768);

  for (RenderedObject* object : listed) {
    EXPECT_TRUE(object->isOverlay) << object->name;
    EXPECT_FALSE(object->skinned) << object->name;
    EXPECT_NE(object->descriptorSet, static_cast<VkDescriptorSet>(VK_NULL_HANDLE));
    EXPECT_EQ(object->material, glm::vec4(0, 0, 0, 0)) << object->name;
    EXPECT_EQ(object->specularColor, glm::vec4(0.9f, 0.9f, 0.9f, 1.0f)) << object->name;
    EXPECT_EQ(object->mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0})) << object->name;
  }
  EXPECT_TRUE(overlay.glyph->visible);
  EXPECT_TRUE(overlay.healthFill->visible);
  EXPECT_TRUE(overlay.healthFrame->visible);
  EXPECT_FALSE(overlay.winPicture->visible);

  // The two health-bar objects share one quad; the glyph and the win picture have their own.
  EXPECT_EQ(overlay.healthFill->mesh.vertexBuffer, overlay.healthFrame->mesh.vertexBuffer);
  EXPECT_EQ(overlay.healthFill->mesh.vertexBuffer, overlay.quadMesh.vertexBuffer);
  EXPECT_NE(overlay.winPicture->mesh.vertexBuffer, overlay.quadMesh.vertexBuffer);
  EXPECT_NE(overlay.glyph->mesh.vertexBuffer, overlay.quadMesh.vertexBuffer);
  EXPECT_NE(overlay.glyph->mesh.vertexBuffer, overlay.winPicture->mesh.vertexBuffer);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(overlay.winPicture->mesh.vertices[i].normal, quadCorners[i]) << "corner " << i;
  }
  const std::vector<Vertex> glyphA = makeGlyphQuad('a');
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(overlay.glyph->mesh.vertices[i].normal, glyphA[i].normal) << "corner " << i;
  }

  // Placements, as corners on the screen.
  EXPECT_VEC2_NEAR(placed(overlay.glyph->modelMatrix, 1, 1), glm::vec2(-0.75f, -0.75f));
  EXPECT_VEC2_NEAR(placed(overlay.healthFrame->modelMatrix, 0, 0), glm::vec2(-0.5f, 0.9f));
  EXPECT_VEC2_NEAR(placed(overlay.healthFrame->modelMatrix, 1, 1), glm::vec2(0.5f, 1.0f));
  EXPECT_VEC2_NEAR(placed(overlay.winPicture->modelMatrix, 0, 0), glm::vec2(-0.7f, -0.7f));
  EXPECT_VEC2_NEAR(placed(overlay.winPicture->modelMatrix, 1, 1), glm::vec2(0.7f, 0.1f));
}

TEST_F(OverlayObjects, AttachOverlayTextureWritesItsLinesForEveryObject) {
  makeOverlay();
  const std::string lines = "PUTTING TEXTURE INTO GUI OBJECT\nUPDATED MATRIX\n"
                            "DONE WITH PUTTING TEXTURE INTO GUI OBJECT\n";
  EXPECT_EQ(attachLog, lines + lines + lines + lines);
}

// An object without a picture cannot be drawn: its binding 1 would never be written. It is hidden
// instead, so the frame stays valid (the validation layer would fail the test otherwise).
TEST_F(OverlayObjects, ObjectWithoutPictureIsHiddenAndTheFrameStaysValid) {
  makeOverlay();
  RenderedObject bare = createOverlayObject(overlay.quadMesh, placementMatrix(0, 0, 1, 1),
                                            {0, 0, 0, 0}, {1, 1, 1, 1}, context, nullptr);
  testing::internal::CaptureStdout();
  attachOverlayTexture(context, bare);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "PUTTING TEXTURE INTO GUI OBJECT\nUPDATED MATRIX\n"
                 "DONE WITH PUTTING TEXTURE INTO GUI OBJECT\n");
  EXPECT_FALSE(bare.visible);
  pipeline = createOverlayPipeline();
  updateObjectUniforms(bare, glm::mat4(1.0f), {0, 0, 0, 1}, 0.5f);
  renderFrame([&] { drawFrame(context, {&bare}, pipeline, VK_NULL_HANDLE, {}); });
  vkDeviceWaitIdle(device);
  destroyRenderedObject(device, bare);
}

TEST_F(OverlayObjects, FullHealthBarIsGreenAcrossTheBottomWithItsDarkRim) {
  makeOverlay();
  drawOverlay(100, 100);
  for (float x : {-0.45f, 0.0f, 0.45f}) {
    const std::uint32_t seen = pixelWhen(pixelX(x), barRow, isGreen);
    EXPECT_TRUE(isGreen(unpackRgb(seen))) << "at device x " << x << ": " << describe(seen);
  }
  // The frame's rim along the bar's top edge.
  const Rgb rim = unpackRgb(windowPixel(pixelX(0.0f), pixelY(0.9f)));
  EXPECT_LT(rim.r + rim.g + rim.b, 90) << rim.r << ", " << rim.g << ", " << rim.b;
  // Beside the frame nothing is drawn.
  EXPECT_EQ(windowPixel(pixelX(-0.6f), barRow), background());
  EXPECT_EQ(windowPixel(pixelX(0.6f), barRow), background());
}

// Each row: health, then which device x positions along the bar show the fill's colour and
// which show the background through the frame's empty middle.
struct BarOnScreen {
  int health = 0;
  std::function<bool(Rgb)> colour;
  std::vector<float> filled;
  std::vector<float> empty;
};

TEST_F(OverlayObjects, HealthBarOnScreenShrinksToTheLeftAndChangesColour) {
  makeOverlay();
  const std::vector<BarOnScreen> rows = {
      {100, isGreen, {-0.45f, 0.0f, 0.45f}, {}},
      {50, isYellow, {-0.45f, -0.1f}, {0.1f, 0.45f}},
      {20, isRed, {-0.45f, -0.35f}, {-0.2f, 0.0f, 0.45f}},
  };
  for (const BarOnScreen& row : rows) {
    drawOverlay(row.health, 100);
    const std::uint32_t clear = background();
    for (float x : row.filled) {
      const std::uint32_t seen = pixelWhen(pixelX(x), barRow, row.colour);
      EXPECT_TRUE(row.colour(unpackRgb(seen)))
          << "health " << row.health << " at device x " << x << ": " << describe(seen);
    }
    for (float x : row.empty) {
      const std::uint32_t seen =
          pixelWhen(pixelX(x), barRow, [&](Rgb p) { return p.r == unpackRgb(clear).r &&
                                                           p.g == unpackRgb(clear).g &&
                                                           p.b == unpackRgb(clear).b; });
      EXPECT_EQ(seen, clear) << "health " << row.health << " at device x " << x;
    }
  }
}

// The glyph "a" in the top-left eighth: where the font picture is solid around the sampled
// spot the window shows the picture's white scaled by the second colour, and where it is empty
// the background shows.
TEST_F(OverlayObjects, GlyphShowsItsCharacterInTheTopLeftCorner) {
  const FontPicture font = loadFontPicture();
  ASSERT_FALSE(font.rgba.empty());
  makeOverlay();
  drawOverlay(100, 100);
  pixelWhen(pixelX(0.0f), barRow, isGreen); // the frame has reached the window
  const std::uint32_t clear = background();

  const std::vector<Vertex> quad = makeGlyphQuad('a');
  const float u0 = quad[0].normal.x, u1 = quad[1].normal.x;
  const float v0 = quad[0].normal.y, v1 = quad[2].normal.y;
  const int width = pixelX(-0.75f), height = pixelY(-0.75f);
  int solid = 0, empty = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The texel the pixel centre samples, and the texels linear filtering can blend in.
      const float u = u0 + (x + 0.5f) / width * (u1 - u0);
      const float v = v0 + (y + 0.5f) / height * (v1 - v0);
      const int tx = static_cast<int>(u * font.width), ty = static_cast<int>(v * font.height);
      int lowest = 255, highest = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int a = font.alpha(std::clamp(tx + dx, 0, font.width - 1),
                                   std::clamp(ty + dy, 0, font.height - 1));
          lowest = std::min(lowest, a);
          highest = std::max(highest, a);
        }
      }
      const std::uint32_t pixel = windowPixel(x, y);
      const Rgb p = unpackRgb(pixel);
      if (lowest == 255) {
        ++solid;
        EXPECT_TRUE(p.r >= 200 && p.r <= 240 && p.r == p.g && p.g == p.b)
            << "glyph pixel " << x << ", " << y << ": " << describe(pixel);
      } else if (highest == 0) {
        ++empty;
        EXPECT_EQ(pixel, clear) << "pixel " << x << ", " << y;
      }
    }
  }
  EXPECT_GE(solid, 20);
  EXPECT_GE(empty, 200);
}

TEST_F(OverlayObjects, WinPictureIsHiddenUntilMadeVisible) {
  makeOverlay();
  drawOverlay(100, 100);
  pixelWhen(pixelX(0.0f), barRow, isGreen);
  // Inside the picture's gold border, on its navy panel left of the letters. The window's
  // format is UNORM, so it shows the panel's colour as the linear value the shader computed.
  const int x = pixelX(-0.7f + 1.4f * 0.03f), y = pixelY(-0.3f);
  const std::uint32_t clear = background();
  EXPECT_EQ(windowPixel(x, y), clear);

  overlay.winPicture->visible = true;
  drawOverlay(100, 100);
  const auto navy = [](Rgb p) { return p.b >= 2 * p.r + 4 && p.b >= p.g + 4 && p.r + p.g + p.b < 60; };
  const std::uint32_t seen = pixelWhen(x, y, navy);
  EXPECT_TRUE(navy(unpackRgb(seen))) << describe(seen);
}

} // namespace
