#pragma once

#include <glm/glm.hpp>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace assetgen {

// A flat colour; the game reads it as the material's specular colour, viewers as its diffuse one.
struct Material {
  std::string name = {};
  glm::vec3 colour = {0.0f, 0.0f, 0.0f};
};

// The triangles of one material: becomes one mesh in the exported file.
struct MeshPart {
  int materialIndex = 0;
  std::vector<glm::vec3> positions = {};
  std::vector<glm::vec3> normals = {};
  std::vector<int> boneOfVertex = {};  // rigid skinning: each vertex follows exactly one bone
  std::vector<unsigned> indices = {};
};

// Accumulates low-poly, flat-shaded geometry, sorted into one mesh per material.
class ModelBuilder {
public:
  int addMaterial(const std::string& name, glm::vec3 colour);
  void useMaterial(int materialIndex) { currentMaterial = materialIndex; }
  void useBone(int boneIndex) { currentBone = boneIndex; }
  // Every shape added afterwards is moved by this matrix (it must not mirror).
  void usePlacement(const glm::mat4& placement) { currentPlacement = placement; }

  // One triangle; its winding is turned so that its normal points along outwardHint.
  void addTriangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 outwardHint);
  // Skins consecutive rings of equal size with quads; rings may shrink to a point. Open rings
  // leave out the quads between their last and first points, e.g. a hull open at its deck.
  void addLoft(const std::vector<std::vector<glm::vec3>>& rings, bool capFirst, bool capLast,
               bool closedRings = true);
  void addBox(glm::vec3 centre, glm::vec3 halfExtents);
  // A prism from one point to another; radii are measured along sideHint and across it.
  void addFrustum(glm::vec3 from, glm::vec3 to, glm::vec2 radiusFrom, glm::vec2 radiusTo, int sides,
                  glm::vec3 sideHint = {1.0f, 0.0f, 0.0f});
  void addEllipsoid(glm::vec3 centre, glm::vec3 radii, int slices, int stacks);

  const std::vector<Material>& materials() const { return materialList; }
  // The non-empty meshes, in material order.
  std::vector<MeshPart> meshes() const;

private:
  unsigned vertexIndex(MeshPart& mesh, glm::vec3 position, glm::vec3 normal);

  std::vector<Material> materialList = {};
  std::vector<MeshPart> meshByMaterial = {};
  std::vector<std::map<std::tuple<float, float, float, float, float, float, int>, unsigned>>
      vertexLookup = {};
  int currentMaterial = 0;
  int currentBone = -1;
  glm::mat4 currentPlacement = glm::mat4(1.0f);
};

// Points on an ellipse around centre in the plane of the unit vectors u and v, radii along each.
std::vector<glm::vec3> ellipseRing(glm::vec3 centre, glm::vec3 u, glm::vec3 v, glm::vec2 radii,
                                   int sides, float phaseRadians = 0.0f);

}  // namespace assetgen
