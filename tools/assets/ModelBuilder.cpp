#include "ModelBuilder.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace assetgen {

namespace {

// Twice the area below which a triangle is dropped: pole rings of spheres produce such slivers.
constexpr float degenerateCrossLength = 1e-10f;

// The mean of a ring's points.
glm::vec3 centroid(const std::vector<glm::vec3>& ring) {
  glm::vec3 sum(0.0f);
  for (const glm::vec3& point : ring) sum += point;
  return sum / static_cast<float>(ring.size());
}

}  // namespace

// Registers a material and gives it an (initially empty) mesh.
int ModelBuilder::addMaterial(const std::string& name, glm::vec3 colour) {
  materialList.push_back(Material{name, colour});
  MeshPart mesh = {};
  mesh.materialIndex = static_cast<int>(materialList.size()) - 1;
  meshByMaterial.push_back(mesh);
  vertexLookup.emplace_back();
  return mesh.materialIndex;
}

// Returns the index of an identical vertex of the mesh, or appends a new one.
unsigned ModelBuilder::vertexIndex(MeshPart& mesh, glm::vec3 position, glm::vec3 normal) {
  auto& lookup = vertexLookup[static_cast<size_t>(mesh.materialIndex)];
  const auto key = std::make_tuple(position.x, position.y, position.z, normal.x, normal.y, normal.z,
                                   currentBone);
  const auto found = lookup.find(key);
  if (found != lookup.end()) return found->second;
  const auto index = static_cast<unsigned>(mesh.positions.size());
  mesh.positions.push_back(position);
  mesh.normals.push_back(normal);
  mesh.boneOfVertex.push_back(currentBone);
  lookup.emplace(key, index);
  return index;
}

// Places, orients and stores one flat-shaded triangle in the current material's mesh.
void ModelBuilder::addTriangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 outwardHint) {
  if (currentMaterial < 0 || currentMaterial >= static_cast<int>(meshByMaterial.size())) {
    throw std::logic_error("addTriangle: no material selected");
  }
  const glm::vec3 placedA = glm::vec3(currentPlacement * glm::vec4(a, 1.0f));
  glm::vec3 placedB = glm::vec3(currentPlacement * glm::vec4(b, 1.0f));
  glm::vec3 placedC = glm::vec3(currentPlacement * glm::vec4(c, 1.0f));
  // A direction maps through the linear part; without mirroring the sign of normal·hint survives.
  const glm::vec3 placedHint = glm::vec3(currentPlacement * glm::vec4(outwardHint, 0.0f));

  glm::vec3 cross = glm::cross(placedB - placedA, placedC - placedA);
  if (glm::length(cross) < degenerateCrossLength) return;
  if (glm::dot(cross, placedHint) < 0.0f) {
    std::swap(placedB, placedC);
    cross = -cross;
  }
  const glm::vec3 normal = glm::normalize(cross);

  MeshPart& mesh = meshByMaterial[static_cast<size_t>(currentMaterial)];
  mesh.indices.push_back(vertexIndex(mesh, placedA, normal));
  mesh.indices.push_back(vertexIndex(mesh, placedB, normal));
  mesh.indices.push_back(vertexIndex(mesh, placedC, normal));
}

// Quads between neighbouring rings face away from the line through the ring centres.
void ModelBuilder::addLoft(const std::vector<std::vector<glm::vec3>>& rings, bool capFirst,
                           bool capLast, bool closedRings) {
  if (rings.size() < 2) throw std::logic_error("addLoft: needs at least two rings");
  const size_t sides = rings.front().size();
  for (const auto& ring : rings) {
    if (ring.size() != sides || sides < 3) throw std::logic_error("addLoft: rings differ in size");
  }

  for (size_t r = 0; r + 1 < rings.size(); ++r) {
    const std::vector<glm::vec3>& lower = rings[r];
    const std::vector<glm::vec3>& upper = rings[r + 1];
    const glm::vec3 axisPoint = 0.5f * (centroid(lower) + centroid(upper));
    const size_t quads = closedRings ? sides : sides - 1;
    for (size_t i = 0; i < quads; ++i) {
      const size_t j = (i + 1) % sides;
      const glm::vec3 quadCentre = 0.25f * (lower[i] + lower[j] + upper[i] + upper[j]);
      const glm::vec3 outward = quadCentre - axisPoint;
      addTriangle(lower[i], lower[j], upper[j], outward);
      addTriangle(lower[i], upper[j], upper[i], outward);
    }
  }

  // Caps are fans around the ring's centre, facing away from the neighbouring ring.
  const auto addCap = [&](const std::vector<glm::vec3>& ring, const std::vector<glm::vec3>& next) {
    const glm::vec3 centre = centroid(ring);
    const glm::vec3 outward = centre - centroid(next);
    for (size_t i = 0; i < sides; ++i) {
      addTriangle(centre, ring[i], ring[(i + 1) % sides], outward);
    }
  };
  if (capFirst) addCap(rings.front(), rings[1]);
  if (capLast) addCap(rings.back(), rings[rings.size() - 2]);
}

// An axis-aligned box (the placement may turn it).
void ModelBuilder::addBox(glm::vec3 centre, glm::vec3 halfExtents) {
  const glm::vec3 h = halfExtents;
  const std::vector<glm::vec3> bottom = {centre + glm::vec3(-h.x, -h.y, -h.z),
                                         centre + glm::vec3(h.x, -h.y, -h.z),
                                         centre + glm::vec3(h.x, -h.y, h.z),
                                         centre + glm::vec3(-h.x, -h.y, h.z)};
  std::vector<glm::vec3> top = bottom;
  for (glm::vec3& corner : top) corner.y += 2.0f * h.y;
  addLoft({bottom, top}, true, true);
}

// A prism with flat ends; sides = 4 with a phase of a quarter turn makes a beam.
void ModelBuilder::addFrustum(glm::vec3 from, glm::vec3 to, glm::vec2 radiusFrom,
                              glm::vec2 radiusTo, int sides, glm::vec3 sideHint) {
  const glm::vec3 axis = glm::normalize(to - from);
  const glm::vec3 u = glm::normalize(sideHint - glm::dot(sideHint, axis) * axis);
  const glm::vec3 v = glm::cross(axis, u);
  const float phase = std::numbers::pi_v<float> / static_cast<float>(sides);
  addLoft({ellipseRing(from, u, v, radiusFrom, sides, phase),
           ellipseRing(to, u, v, radiusTo, sides, phase)},
          true, true);
}

// A faceted ellipsoid from its lowest to its highest point.
void ModelBuilder::addEllipsoid(glm::vec3 centre, glm::vec3 radii, int slices, int stacks) {
  std::vector<std::vector<glm::vec3>> rings;
  for (int stack = 0; stack <= stacks; ++stack) {
    const float polar = std::numbers::pi_v<float> * static_cast<float>(stack) /
                        static_cast<float>(stacks);
    const float height = -std::cos(polar);
    const float spread = std::sin(polar);
    std::vector<glm::vec3> ring;
    for (int slice = 0; slice < slices; ++slice) {
      const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(slice) /
                          static_cast<float>(slices);
      // Poles are exact points, so the triangles that collapse there are dropped cleanly.
      const float across = (stack == 0 || stack == stacks) ? 0.0f : spread;
      ring.push_back(centre + glm::vec3(radii.x * across * std::cos(angle), radii.y * height,
                                        radii.z * across * std::sin(angle)));
    }
    rings.push_back(ring);
  }
  addLoft(rings, false, false);
}

// The meshes that received triangles; empty materials would export as empty meshes.
std::vector<MeshPart> ModelBuilder::meshes() const {
  std::vector<MeshPart> result;
  for (const MeshPart& mesh : meshByMaterial) {
    if (!mesh.indices.empty()) result.push_back(mesh);
  }
  return result;
}

// Points on an ellipse around centre in the plane of the unit vectors u and v, radii along each.
std::vector<glm::vec3> ellipseRing(glm::vec3 centre, glm::vec3 u, glm::vec3 v, glm::vec2 radii,
                                   int sides, float phaseRadians) {
  std::vector<glm::vec3> ring;
  for (int i = 0; i < sides; ++i) {
    const float angle = phaseRadians + 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                           static_cast<float>(sides);
    ring.push_back(centre + radii.x * std::cos(angle) * u + radii.y * std::sin(angle) * v);
  }
  return ring;
}

}  // namespace assetgen
