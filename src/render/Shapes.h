// Generated shapes: box, cylinder, sphere and torus, as vertex and triangle lists and as meshes.
#pragma once

#include "render/Mesh.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

// The CPU side of a generated shape, kept apart from the upload so it can be checked alone.
struct ShapeGeometry {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

// A box centred at the origin with the given edge lengths: 24 vertices (four per face, so each
// face has its own normal) and 36 indices.
ShapeGeometry boxGeometry(glm::vec3 size);
// A cylinder around +y, centred at the origin, with side rings and capped ends: 4n + 2 vertices.
ShapeGeometry cylinderGeometry(int segments, float height, float radius);
// A UV sphere at the origin: (stacks - 1) rings of `slices` vertices plus the two poles.
ShapeGeometry sphereGeometry(int slices, int stacks, float radius);
// A torus around +z: rings x sides vertices.
ShapeGeometry torusGeometry(float majorRadius, float minorRadius, int rings, int sides);

Mesh makeBox(const RenderContext& context, glm::vec3 size);
Mesh makeCylinder(const RenderContext& context, int segments, float height, float radius);
Mesh makeSphere(const RenderContext& context, int slices, int stacks, float radius);
Mesh makeTorus(const RenderContext& context, float majorRadius, float minorRadius, int rings,
               int sides);
