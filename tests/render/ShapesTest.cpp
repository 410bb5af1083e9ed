// The shape generators' vertex and triangle lists: counts, extents, index ranges and normals.
#include "render/Shapes.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Where a vertex's normal must point away from: the point of the shape's surface it belongs to
// projected onto the shape's axis or centre.
using InsidePoint = std::function<glm::vec3(const Vertex&)>;

struct ShapeCase {
  std::string name;
  std::function<ShapeGeometry()> make;
  std::size_t vertexCount = 0;
  std::size_t indexCount = 0;
  glm::vec3 low = {0, 0, 0};
  glm::vec3 high = {0, 0, 0};
  InsidePoint inside;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

glm::vec3 origin(const Vertex&) { return {0.0f, 0.0f, 0.0f}; }

// Cap vertices have a vertical normal and must point away from the middle height; side
// vertices away from the y axis.
glm::vec3 cylinderAxis(const Vertex& v) {
  if (std::abs(v.normal.y) > 0.5f) return {v.position.x, 0.0f, v.position.z};
  return {0.0f, v.position.y, 0.0f};
}

// The centre of the tube's ring section the vertex lies on (major radius 4.5, axis +z).
glm::vec3 torusRing(const Vertex& v) {
  const glm::vec2 inPlane = {v.position.x, v.position.y};
  const glm::vec2 centre = glm::normalize(inPlane) * 4.5f;
  return {centre.x, centre.y, 0.0f};
}

const ShapeCase shapes[] = {
    {"Box", [] { return boxGeometry({25.0f, 0.25f, 25.0f}); }, 24, 36, {-12.5f, -0.125f, -12.5f},
     {12.5f, 0.125f, 12.5f}, origin},
    {"LevelGroundBox", [] { return boxGeometry({50.0f, 0.25f, 50.0f}); }, 24, 36,
     {-25.0f, -0.125f, -25.0f}, {25.0f, 0.125f, 25.0f}, origin},
    {"Sphere", [] { return sphereGeometry(16, 8, 0.6f); }, 114, 672, {-0.6f, -0.6f, -0.6f},
     {0.6f, 0.6f, 0.6f}, origin},
    {"Cylinder", [] { return cylinderGeometry(16, 2.0f, 0.6f); }, 66, 192, {-0.6f, -1.0f, -0.6f},
     {0.6f, 1.0f, 0.6f}, cylinderAxis},
    {"Torus", [] { return torusGeometry(4.5f, 0.5f, 32, 8); }, 256, 1536, {-5.0f, -5.0f, -0.5f},
     {5.0f, 5.0f, 0.5f}, torusRing},
};

class ShapeGeneration : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeGeneration, HasTheExpectedCountsAndExtents) {
  const ShapeGeometry shape = GetParam().make();
  EXPECT_EQ(shape.vertices.size(), GetParam().vertexCount);
  EXPECT_EQ(shape.indices.size(), GetParam().indexCount);
  EXPECT_EQ(shape.indices.size() % 3, 0u);

  glm::vec3 low(std::numeric_limits<float>::max());
  glm::vec3 high(std::numeric_limits<float>::lowest());
  for (const Vertex& v : shape.vertices) {
    low = glm::min(low, v.position);
    high = glm::max(high, v.position);
  }
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(low[axis], GetParam().low[axis], 1e-4f) << "axis " << axis;
    EXPECT_NEAR(high[axis], GetParam().high[axis], 1e-4f) << "axis " << axis;
  }
}

TEST_P(ShapeGeneration, IndicesStayWithinTheVerticesAndNoTriangleIsDegenerate) {
  const ShapeGeometry shape = GetParam().make();
  for (std::uint32_t index : shape.indices) ASSERT_LT(index, shape.vertices.size());
  for (std::size_t t = 0; t + 2 < shape.indices.size(); t += 3) {
    const glm::vec3 a = shape.vertices[shape.indices[t]].position;
    const glm::vec3 b = shape.vertices[shape.indices[t + 1]].position;
    const glm::vec3 c = shape.vertices[shape.indices[t + 2]].position;
    EXPECT_GT(glm::length(glm::cross(b - a, c - a)), 1e-7f) << "triangle " << t / 3;
  }
}

TEST_P(ShapeGeneration, NormalsAreUnitLengthAndPointOutward) {
  const ShapeGeometry shape = GetParam().make();
  for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
    const Vertex& v = shape.vertices[i];
    EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-5f) << "vertex " << i;
    const glm::vec3 away = v.position - GetParam().inside(v);
    EXPECT_GT(glm::dot(v.normal, away), 0.0f) << "vertex " << i;
  }
}

// Triangles wind counter-clockwise seen from the side their normals face, so that culling
// back faces keeps the outside.
TEST_P(ShapeGeneration, TrianglesWindTowardsTheirNormals) {
  const ShapeGeometry shape = GetParam().make();
  for (std::size_t t = 0; t + 2 < shape.indices.size(); t += 3) {
    const Vertex& a = shape.vertices[shape.indices[t]];
    const Vertex& b = shape.vertices[shape.indices[t + 1]];
    const Vertex& c = shape.vertices[shape.indices[t + 2]];
    const glm::vec3 winding = glm::cross(b.position - a.position, c.position - a.position);
    EXPECT_GT(glm::dot(winding, a.normal + b.normal + c.normal), 0.0f) << "triangle " << t / 3;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeGeneration, testing::ValuesIn(shapes),
                         [](const auto& info) { return info.param.name; });

// Zero or negative counts give empty shapes rather than indices beyond their vertex lists.
TEST(ShapeGeometryLimits, DegenerateCountsGiveNoTriangles) {
  EXPECT_TRUE(cylinderGeometry(0, 1.0f, 1.0f).indices.empty());
  EXPECT_TRUE(torusGeometry(1.0f, 0.5f, -3, 4).indices.empty());
  const ShapeGeometry sphere = sphereGeometry(0, 8, 1.0f);
  EXPECT_TRUE(sphere.indices.empty());
  EXPECT_EQ(sphere.vertices.size(), 2u);
}

} // namespace
