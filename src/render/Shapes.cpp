// The shape generators. Angles are in radians; a full turn is taken as 6.2831852.
#include "render/Shapes.h"

#include <glm/geometric.hpp>

#include <array>
#include <cmath>

namespace {

// Builds box, cylinder, sphere and torus geometry on the CPU, which the make functions hand to
// createMesh. A generator lays out its vertices in a fixed order and computes indices from that
// order, so the two parts have to change together. With positive dimensions, triangles run
// counter-clockwise seen from outside, in agreement with the outward normals. Round shapes close
// by wrapping indices, not by repeating vertices.
constexpr float fullTurn = 6.2831852f;
constexpr float halfTurn = fullTurn / 2.0f;

// A shape with no vertices or with negative counts would index out of its own lists.
int atLeastZero(int count) { return count < 0 ? 0 : count; }

} // namespace

ShapeGeometry boxGeometry(glm::vec3 size) {
  // Corners numbered with x changing fastest, then y, then z.
  std::array<glm::vec3, 8> corners = {};
  // The bits of c pick the sides: c = 5 is binary 101, which gives (0.5, -0.5, 0.5).
  for (int c = 0; c < 8; ++c) {
    corners[c] = {(c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f};
  }
  struct Face {
    std::array<int, 4> corners = {};
    glm::vec3 normal = {0.0f, 0.0f, 0.0f};
  };
  // In each row the first three corners turn counter-clockwise seen from outside, and the fourth
  // lies diagonally opposite the first. Reordering a row can turn its face inside out.
  const std::array<Face, 6> faces = {{{{3, 1, 2, 0}, {0.0f, 0.0f, -1.0f}},
                                      {{4, 5, 6, 7}, {0.0f, 0.0f, 1.0f}},
                                      {{0, 1, 4, 5}, {0.0f, -1.0f, 0.0f}},
                                      {{7, 3, 6, 2}, {0.0f, 1.0f, 0.0f}},
                                      {{1, 3, 5, 7}, {1.0f, 0.0f, 0.0f}},
                                      {{6, 2, 4, 0}, {-1.0f, 0.0f, 0.0f}}}};
  ShapeGeometry box = {};
  for (const Face& face : faces) {
    const auto base = static_cast<std::uint32_t>(box.vertices.size());
    for (int corner : face.corners) box.vertices.push_back({corners[corner] * size, face.normal});
    // Two triangles share the edge between the second and third corners: the first face gives
    // corners 3, 1, 2 and 0, 2, 1.
    for (std::uint32_t offset : {0u, 1u, 2u, 3u, 2u, 1u}) box.indices.push_back(base + offset);
  }
  return box;
}

// Vertices lie in four runs of n: bottom side, top side, top cap, bottom cap; the bottom and top
// centres follow. Each rim position is stored twice because side and cap need different normals.
// 16 segments give 66 vertices and 192 indices.
ShapeGeometry cylinderGeometry(int segments, float height, float radius) {
  const auto n = static_cast<std::uint32_t>(atLeastZero(segments));
  const float halfHeight = height / 2.0f;
  ShapeGeometry cylinder = {};
  cylinder.vertices.resize(4 * n + 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float theta = static_cast<float>(i) * fullTurn / static_cast<float>(n);
    const glm::vec3 outward = {std::sin(theta), 0.0f, std::cos(theta)};
    const glm::vec3 rim = outward * radius;
    cylinder.vertices[i] = {rim + glm::vec3(0.0f, -halfHeight, 0.0f), outward};
    cylinder.vertices[n + i] = {rim + glm::vec3(0.0f, halfHeight, 0.0f), outward};
    cylinder.vertices[2 * n + i] = {rim + glm::vec3(0.0f, halfHeight, 0.0f), {0.0f, 1.0f, 0.0f}};
    cylinder.vertices[3 * n + i] = {rim + glm::vec3(0.0f, -halfHeight, 0.0f), {0.0f, -1.0f, 0.0f}};
  }
  cylinder.vertices[4 * n] = {{0.0f, -halfHeight, 0.0f}, {0.0f, -1.0f, 0.0f}};
  cylinder.vertices[4 * n + 1] = {{0.0f, halfHeight, 0.0f}, {0.0f, 1.0f, 0.0f}};

  const std::uint32_t bottomCentre = 4 * n;
  const std::uint32_t topCentre = 4 * n + 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The last segment joins the first: with n = 16, i = 15 gives j = 0. At n = 0 the loop body,
    // and so the modulo, is not reached.
    const std::uint32_t j = (i + 1) % n;
    cylinder.indices.insert(cylinder.indices.end(), {i, j, i + n, j, j + n, i + n});
  }
  // The bottom cap takes j before i and the top cap i before j, as they face opposite ways.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    cylinder.indices.insert(cylinder.indices.end(), {bottomCentre, 3 * n + j, 3 * n + i});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    cylinder.indices.insert(cylinder.indices.end(), {topCentre, 2 * n + i, 2 * n + j});
  }
  return cylinder;
}

// Rings run from the top downwards, n vertices each, with the poles appended after them. 16 slices
// and 8 stacks give 7 rings, 114 vertices and 672 indices.
ShapeGeometry sphereGeometry(int slices, int stacks, float radius) {
  const auto n = static_cast<std::uint32_t>(atLeastZero(slices));
  // Fewer than two stacks leave no ring between the poles.
  const auto m = static_cast<std::uint32_t>(stacks < 2 ? 2 : stacks);
  ShapeGeometry sphere = {};
  for (std::uint32_t k = 1; k < m; ++k) {
    const float phi = static_cast<float>(k) * halfTurn / static_cast<float>(m);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float theta = static_cast<float>(i) * fullTurn / static_cast<float>(n);
      const glm::vec3 radial = {std::sin(phi) * std::cos(theta), std::cos(phi),
                                std::sin(phi) * std::sin(theta)};
      sphere.vertices.push_back({radial * radius, glm::normalize(radial)});
    }
  }
  const auto bottomPole = static_cast<std::uint32_t>(sphere.vertices.size());
  sphere.vertices.push_back({{0.0f, -radius, 0.0f}, {0.0f, -1.0f, 0.0f}});
  const auto topPole = static_cast<std::uint32_t>(sphere.vertices.size());
  sphere.vertices.push_back({{0.0f, radius, 0.0f}, {0.0f, 1.0f, 0.0f}});

  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    sphere.indices.insert(sphere.indices.end(), {topPole, j, i});
  }
  // Joins neighbouring rings: 8 stacks give bands 0 to 5, while 2 stacks have a single ring and no
  // band, leaving just the two pole fans.
  for (std::uint32_t band = 0; band + 2 < m; ++band) {
    const std::uint32_t upper = band * n;
    const std::uint32_t lower = (band + 1) * n;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t j = (i + 1) % n;
      sphere.indices.insert(sphere.indices.end(),
                            {upper + j, lower + j, lower + i, upper + j, lower + i, upper + i});
    }
  }
  // m is at least 2, so this unsigned subtraction cannot wrap.
  const std::uint32_t lastRing = (m - 2) * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    sphere.indices.insert(sphere.indices.end(), {lastRing + i, lastRing + j, bottomPole});
  }
  return sphere;
}

ShapeGeometry torusGeometry(float majorRadius, float minorRadius, int rings, int sides) {
  const auto ringCount = static_cast<std::uint32_t>(atLeastZero(rings));
  const auto sideCount = static_cast<std::uint32_t>(atLeastZero(sides));
  const glm::vec3 axis = {0.0f, 0.0f, 1.0f};
  ShapeGeometry torus = {};
  for (std::uint32_t i = 0; i < ringCount; ++i) {
    const float theta = static_cast<float>(i) * fullTurn / static_cast<float>(ringCount);
    const glm::vec3 outward = {std::sin(theta), std::cos(theta), 0.0f};
    const glm::vec3 centre = outward * majorRadius;
    for (std::uint32_t j = 0; j < sideCount; ++j) {
      const float psi = static_cast<float>(j) * fullTurn / static_cast<float>(sideCount);
      // outward and axis are perpendicular unit vectors, so the normal has unit length. With radii
      // 4.5 and 0.5, psi = 0 lies 5.0 from the torus axis and half a turn further lies 4.0.
      const glm::vec3 normal = std::cos(psi) * outward + std::sin(psi) * axis;
      torus.vertices.push_back({centre + minorRadius * normal, normal});
    }
  }
  for (std::uint32_t i = 0; i < ringCount; ++i) {
    // Ring i starts at i * sideCount, and both directions wrap: with 32 rings of 8 sides, ring 31
    // joins ring 0 and side 7 joins side 0.
    const std::uint32_t nextRing = ((i + 1) % ringCount) * sideCount;
    const std::uint32_t ring = i * sideCount;
    for (std::uint32_t j = 0; j < sideCount; ++j) {
      const std::uint32_t nextSide = (j + 1) % sideCount;
      torus.indices.insert(torus.indices.end(), {nextRing + j, ring + j, ring + nextSide,
                                                 nextRing + j, ring + nextSide,
                                                 nextRing + nextSide});
    }
  }
  return torus;
}

Mesh makeBox(const RenderContext& context, glm::vec3 size) {
  const ShapeGeometry box = boxGeometry(size);
  return createMesh(context, box.vertices, box.indices);
}

Mesh makeCylinder(const RenderContext& context, int segments, float height, float radius) {
  const ShapeGeometry cylinder = cylinderGeometry(segments, height, radius);
  return createMesh(context, cylinder.vertices, cylinder.indices);
}

Mesh makeSphere(const RenderContext& context, int slices, int stacks, float radius) {
  const ShapeGeometry sphere = sphereGeometry(slices, stacks, radius);
  return createMesh(context, sphere.vertices, sphere.indices);
}

// The radii come before the counts here, unlike in makeCylinder and makeSphere; int and float
// convert implicitly, so swapped arguments can still compile.
Mesh makeTorus(const RenderContext& context, float majorRadius, float minorRadius, int rings,
               int sides) {
  const ShapeGeometry torus = torusGeometry(majorRadius, minorRadius, rings, sides);
  return createMesh(context, torus.vertices, torus.indices);
}
