#include "Models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace assetgen {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A matrix that scales each axis; negative pairs of factors make half turns.
glm::mat4 axisScale(float x, float y, float z) {
  return glm::mat4(glm::vec4(x, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, y, 0.0f, 0.0f),
                   glm::vec4(0.0f, 0.0f, z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

// A four-point ring across the x axis: a diamond of half-width w (along z) and half-thickness t.
std::vector<glm::vec3> diamondAcrossX(float x, float w, float t) {
  return {{x, t, 0.0f}, {x, 0.0f, w}, {x, -t, 0.0f}, {x, 0.0f, -w}};
}

// A wing section at span z: leading edge at xLead, trailing edge at xTrail, thickness 2t.
std::vector<glm::vec3> wingSection(float z, float xLead, float xTrail, float y, float t) {
  const float middle = 0.5f * (xLead + xTrail);
  return {{xLead, y, z}, {middle, y + t, z}, {xTrail, y, z}, {middle, y - t, z}};
}

// One station of the ship's hull: position along the keel, half beam and depth of the keel.
struct HullStation {
  float x = 0.0f;
  float halfBeam = 0.0f;
  float keelY = 0.0f;
};

// Stern to bow, in level units relative to the ship's body. The hull is full-beamed over the
// middle like the collision hull box (half extents 30 x 15) and closes in at both ends.
const std::array<HullStation, 10> hullStations = {{{-33.75f, 10.0f, -2.5f},
                                                   {-30.0f, 12.5f, -4.5f},
                                                   {-22.0f, 14.5f, -5.7f},
                                                   {-11.25f, 15.0f, -6.0f},
                                                   {0.0f, 15.0f, -6.0f},
                                                   {11.25f, 15.0f, -6.0f},
                                                   {22.0f, 14.0f, -5.6f},
                                                   {30.0f, 10.0f, -4.2f},
                                                   {33.75f, 6.0f, -2.8f},
                                                   {38.0f, 0.5f, 0.0f}}};

// Deck height: the top of the collision hull box (half height 0.45).
constexpr float deckY = 0.45f;
// Castle deck height: the top of the collision side boxes (centre 1.5, half height 7.5).
constexpr float castleTopY = 9.0f;
// Where the raised castles begin: the inner faces of the side boxes at x = ±(22.5 - 11.25).
constexpr float castleStartX = 11.25f;

// The hull's half beam at x, interpolated between stations.
float halfBeamAt(float x) {
  for (size_t i = 0; i + 1 < hullStations.size(); ++i) {
    const HullStation& a = hullStations[i];
    const HullStation& b = hullStations[i + 1];
    if (x >= a.x && x <= b.x) return a.halfBeam + (b.halfBeam - a.halfBeam) * (x - a.x) / (b.x - a.x);
  }
  return hullStations.back().halfBeam;
}

// The U-shaped cross-section of the lower hull; its top edge is the deck.
std::vector<glm::vec3> hullSection(const HullStation& s) {
  const float depth = deckY - s.keelY;
  const std::array<glm::vec2, 4> side = {{{1.0f, 0.0f}, {0.97f, 0.35f}, {0.85f, 0.65f}, {0.55f, 0.9f}}};
  std::vector<glm::vec3> ring;
  for (const glm::vec2& p : side) ring.push_back({s.x, deckY - p.y * depth, p.x * s.halfBeam});
  ring.push_back({s.x, s.keelY, 0.0f});
  for (auto p = side.rbegin(); p != side.rend(); ++p) {
    ring.push_back({s.x, deckY - p->y * depth, -p->x * s.halfBeam});
  }
  return ring;
}

// A slab following the hull's outline between two heights, pulled in by inset.
std::vector<std::vector<glm::vec3>> outlineSlab(float fromX, float toX, float bottomY, float topY,
                                                float inset) {
  std::vector<std::vector<glm::vec3>> rings;
  for (const HullStation& s : hullStations) {
    if (s.x < fromX || s.x > toX) continue;
    const float w = std::max(s.halfBeam - inset, 0.2f);
    rings.push_back({{s.x, bottomY, w}, {s.x, topY, w}, {s.x, topY, -w}, {s.x, bottomY, -w}});
  }
  return rings;
}

// Low rails along both sides of a castle deck and across its inner end.
void addCastleRails(ModelBuilder& b, float fromX, float toX, float innerX) {
  constexpr float railHalfHeight = 0.6f;
  constexpr float railHalfThickness = 0.25f;
  const glm::vec3 up = {0.0f, 1.0f, 0.0f};
  const float y = castleTopY + railHalfHeight;
  const glm::vec2 radius = {railHalfHeight, railHalfThickness};
  for (size_t i = 0; i + 1 < hullStations.size(); ++i) {
    const HullStation& a = hullStations[i];
    const HullStation& c = hullStations[i + 1];
    if (a.x < fromX || c.x > toX) continue;
    for (const float side : {1.0f, -1.0f}) {
      const float inset = railHalfThickness;
      b.addFrustum({a.x, y, side * (a.halfBeam - inset)}, {c.x, y, side * (std::max(c.halfBeam - inset, 0.3f))},
                   radius, radius, 4, up);
    }
  }
  const float halfBeam = halfBeamAt(innerX) - railHalfThickness;
  b.addFrustum({innerX, y, -halfBeam}, {innerX, y, halfBeam}, radius, radius, 4, up);
}

// A sail hanging at x0 between two heights, bellied towards +x, as a thin solid.
void addSail(ModelBuilder& b, float x0, float topY, float bottomY, float halfWidthTop,
             float halfWidthBottom, float belly) {
  constexpr int rows = 4;
  constexpr int columns = 6;
  constexpr float thickness = 0.3f;
  std::array<std::array<glm::vec3, columns + 1>, rows + 1> front = {};
  for (int r = 0; r <= rows; ++r) {
    const float v = static_cast<float>(r) / rows;  // 0 at the yard, 1 at the foot
    const float halfWidth = halfWidthTop + (halfWidthBottom - halfWidthTop) * v;
    for (int c = 0; c <= columns; ++c) {
      const float u = 2.0f * static_cast<float>(c) / columns - 1.0f;
      const float bulge = belly * (1.0f - u * u) * (0.8f * std::sin(pi * v) + 0.2f * v);
      front[r][c] = {x0 + bulge, topY + (bottomY - topY) * v, u * halfWidth};
    }
  }
  const glm::vec3 back = {-thickness, 0.0f, 0.0f};
  const auto quad = [&](glm::vec3 p, glm::vec3 q, glm::vec3 r, glm::vec3 s, glm::vec3 outward) {
    b.addTriangle(p, q, r, outward);
    b.addTriangle(p, r, s, outward);
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const glm::vec3 p = front[r][c], q = front[r][c + 1], s = front[r + 1][c + 1], t = front[r + 1][c];
      quad(p, q, s, t, {1.0f, 0.0f, 0.0f});
      quad(p + back, q + back, s + back, t + back, {-1.0f, 0.0f, 0.0f});
    }
  }
  for (int c = 0; c < columns; ++c) {
    quad(front[0][c], front[0][c + 1], front[0][c + 1] + back, front[0][c] + back, {0.0f, 1.0f, 0.0f});
    quad(front[rows][c], front[rows][c + 1], front[rows][c + 1] + back, front[rows][c] + back,
         {0.0f, -1.0f, 0.0f});
  }
  for (int r = 0; r < rows; ++r) {
    quad(front[r][0], front[r + 1][0], front[r + 1][0] + back, front[r][0] + back, {0.0f, 0.0f, -1.0f});
    quad(front[r][columns], front[r + 1][columns], front[r + 1][columns] + back,
         front[r][columns] + back, {0.0f, 0.0f, 1.0f});
  }
}

}  // namespace

// Grip at -x, tip at +x; everything stays inside the flight box of half extents (3, 0.5, 1).
ModelFile makeSwordModel() {
  ModelBuilder b;
  const int steel = b.addMaterial("Steel", {0.78f, 0.80f, 0.86f});
  const int gold = b.addMaterial("Gold", {0.85f, 0.65f, 0.20f});
  const int leather = b.addMaterial("Leather", {0.36f, 0.20f, 0.10f});
  const glm::vec3 up = {0.0f, 1.0f, 0.0f};

  b.useMaterial(steel);
  std::vector<glm::vec3> tip(4, glm::vec3(3.0f, 0.0f, 0.0f));
  b.addLoft({diamondAcrossX(-1.95f, 0.34f, 0.07f), diamondAcrossX(2.4f, 0.30f, 0.06f), tip}, true, false);

  b.useMaterial(gold);
  b.addBox({-2.05f, 0.0f, 0.0f}, {0.09f, 0.12f, 0.82f});
  b.addEllipsoid({-2.05f, 0.0f, 0.86f}, {0.11f, 0.11f, 0.11f}, 6, 4);
  b.addEllipsoid({-2.05f, 0.0f, -0.86f}, {0.11f, 0.11f, 0.11f}, 6, 4);
  b.addEllipsoid({-2.87f, 0.0f, 0.0f}, {0.11f, 0.14f, 0.14f}, 8, 5);

  b.useMaterial(leather);
  b.addFrustum({-2.12f, 0.0f, 0.0f}, {-2.80f, 0.0f, 0.0f}, {0.1f, 0.1f}, {0.09f, 0.09f}, 8, up);
  return modelFileFrom("Sword", b);
}

// Designed in level units around the ship's body origin, then shrunk by the level's scale
// (3.6, 1.5, 1.5). The ship is a physics object whose rotation mapping turns its model half a
// turn about z even while it lies still, so the geometry is stored turned that way too.
ModelFile makeShipModel() {
  ModelBuilder b;
  // Materials become meshes in this order and the game draws them in it. Parts laid onto the
  // hull or the decks come first: the depth buffer cannot tell them from the surface under them
  // from far away, and the part drawn first keeps such ties.
  const int gold = b.addMaterial("Gold", {0.85f, 0.65f, 0.20f});
  const int dark = b.addMaterial("Portholes", {0.04f, 0.04f, 0.05f});
  const int deckWood = b.addMaterial("DeckWood", {0.68f, 0.50f, 0.31f});
  const int hullWood = b.addMaterial("HullWood", {0.45f, 0.27f, 0.14f});
  const int darkWood = b.addMaterial("DarkWood", {0.30f, 0.18f, 0.09f});
  const int sailCloth = b.addMaterial("SailCloth", {0.93f, 0.90f, 0.80f});
  const int flag = b.addMaterial("Flag", {0.08f, 0.08f, 0.08f});
  b.usePlacement(axisScale(-1.0f / 3.6f, -1.0f / 1.5f, 1.0f / 1.5f));
  const glm::vec3 upHint = {0.0f, 1.0f, 0.0f};

  // The hull is open at the top: the decks close it, and no hidden surface lies just under them.
  b.useMaterial(hullWood);
  std::vector<std::vector<glm::vec3>> hull;
  for (const HullStation& s : hullStations) hull.push_back(hullSection(s));
  b.addLoft(hull, true, true, false);

  b.useMaterial(darkWood);
  b.addLoft(outlineSlab(-40.0f, -castleStartX, deckY, castleTopY, 0.0f), true, true);
  b.addLoft(outlineSlab(castleStartX, 40.0f, deckY, castleTopY, 0.0f), true, true);
  for (const float z : {-14.6f, 14.6f}) {  // bulwarks along the waist
    b.addBox({0.0f, deckY + 1.1f, z}, {castleStartX, 1.1f, 0.3f});
  }

  addCastleRails(b, -40.0f, -castleStartX, -castleStartX);
  addCastleRails(b, castleStartX, 40.0f, castleStartX);

  b.useMaterial(deckWood);
  b.addBox({0.0f, deckY + 0.03f, 0.0f}, {castleStartX, 0.03f, hullStations[4].halfBeam});
  b.addLoft(outlineSlab(-40.0f, -castleStartX, castleTopY, castleTopY + 0.06f, 0.4f), true, true);
  b.addLoft(outlineSlab(castleStartX, 40.0f, castleTopY, castleTopY + 0.06f, 0.4f), true, true);

  b.useMaterial(gold);
  b.addLoft(outlineSlab(-40.0f, 40.0f, -0.7f, -0.1f, -0.15f), true, true);
  b.addBox({-35.2f, 11.5f, 0.0f}, {0.5f, 1.0f, 0.5f});  // stern lantern
  b.addFrustum({-35.2f, 9.0f, 0.0f}, {-35.2f, 10.6f, 0.0f}, {0.15f, 0.15f}, {0.15f, 0.15f}, 4);

  b.useMaterial(dark);
  for (const float x : {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f}) {
    const float z = 0.97f * halfBeamAt(x);
    b.addBox({x, -1.8f, z}, {1.0f, 0.7f, 0.3f});
    b.addBox({x, -1.8f, -z}, {1.0f, 0.7f, 0.3f});
  }
  for (const float z : {-5.0f, 0.0f, 5.0f}) {  // stern windows
    b.addBox({-33.8f, 5.0f, z}, {0.15f, 1.3f, 1.4f});
  }

  b.useMaterial(darkWood);
  b.addFrustum({0.0f, -5.0f, 0.0f}, {0.0f, 39.0f, 0.0f}, {1.5f, 1.5f}, {1.1f, 1.1f}, 8);
  b.addFrustum({0.0f, 32.0f, 0.0f}, {0.0f, 34.5f, 0.0f}, {3.0f, 3.0f}, {3.5f, 3.5f}, 8);
  b.addFrustum({1.9f, 30.0f, -14.5f}, {1.9f, 30.0f, 14.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, 6, upHint);
  b.addFrustum({1.9f, 17.0f, -16.5f}, {1.9f, 17.0f, 16.5f}, {0.6f, 0.6f}, {0.6f, 0.6f}, 6, upHint);
  b.addFrustum({30.0f, 6.0f, 0.0f}, {47.0f, 14.0f, 0.0f}, {0.8f, 0.8f}, {0.35f, 0.35f}, 6,
               {0.0f, 0.0f, 1.0f});

  b.useMaterial(sailCloth);
  addSail(b, 2.6f, 29.5f, 19.0f, 13.5f, 15.0f, 2.5f);
  addSail(b, 2.8f, 16.5f, 5.0f, 15.5f, 17.0f, 3.0f);

  b.useMaterial(flag);
  b.addBox({-2.6f, 41.2f, 0.0f}, {2.6f, 1.6f, 0.12f});
  b.useMaterial(darkWood);
  b.addFrustum({0.0f, 39.0f, 0.0f}, {0.0f, 43.2f, 0.0f}, {0.3f, 0.3f}, {0.25f, 0.25f}, 6);

  return modelFileFrom("Ship", b);
}

// A gliding gull about 1.5 units across. The level turns the bird half a turn about x (Euler
// angles (pi, 0, 0)), so the geometry is stored upside down to be seen the right way up.
ModelFile makeBirdModel() {
  ModelBuilder b;
  const int feathers = b.addMaterial("Feathers", {0.95f, 0.95f, 0.93f});
  const int wings = b.addMaterial("Wings", {0.56f, 0.60f, 0.66f});
  const int beak = b.addMaterial("Beak", {0.96f, 0.62f, 0.12f});
  const int dark = b.addMaterial("WingTips", {0.06f, 0.06f, 0.07f});
  b.usePlacement(axisScale(1.0f, -1.0f, -1.0f));

  b.useMaterial(feathers);
  b.addEllipsoid({0.0f, 0.0f, 0.0f}, {0.30f, 0.12f, 0.12f}, 8, 6);
  b.addEllipsoid({0.30f, 0.08f, 0.0f}, {0.10f, 0.09f, 0.085f}, 8, 5);
  b.addLoft({{{-0.24f, 0.03f, 0.0f}, {-0.24f, 0.0f, 0.06f}, {-0.24f, -0.03f, 0.0f}, {-0.24f, 0.0f, -0.06f}},
             {{-0.46f, 0.01f, 0.0f}, {-0.46f, 0.0f, 0.13f}, {-0.46f, -0.01f, 0.0f}, {-0.46f, 0.0f, -0.13f}}},
            false, true);

  b.useMaterial(beak);
  b.addFrustum({0.38f, 0.07f, 0.0f}, {0.54f, 0.05f, 0.0f}, {0.03f, 0.025f}, {0.006f, 0.005f}, 4,
               {0.0f, 1.0f, 0.0f});

  for (const float side : {1.0f, -1.0f}) {
    b.useMaterial(wings);
    b.addLoft({wingSection(0.05f * side, 0.14f, -0.14f, 0.03f, 0.025f),
               wingSection(0.40f * side, 0.12f, -0.16f, 0.10f, 0.02f),
               wingSection(0.62f * side, 0.02f, -0.20f, 0.06f, 0.012f)},
              true, false);
    b.useMaterial(dark);
    b.addLoft({wingSection(0.62f * side, 0.02f, -0.20f, 0.06f, 0.012f),
               wingSection(0.76f * side, -0.12f, -0.22f, 0.02f, 0.006f)},
              true, true);
    b.addBox({0.355f, 0.11f, 0.07f * side}, {0.015f, 0.015f, 0.012f});
  }
  return modelFileFrom("Bird", b);
}

}  // namespace assetgen
