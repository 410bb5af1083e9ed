#pragma once

#include "ModelBuilder.h"
#include "Skeleton.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace assetgen {

// Everything one model file holds.
struct ModelFile {
  std::string name = {};  // names the node that holds the meshes
  std::vector<Material> materials = {};
  std::vector<MeshPart> meshes = {};
  Skeleton skeleton = {};  // empty for static models
  std::vector<AnimationClip> animations = {};
  // When set, one node of this name and transform holds the skeleton and the meshes.
  std::string holderName = {};
  glm::mat4 holderTransform = glm::mat4(1.0f);
};

// Collects a builder's materials and meshes into a file description.
ModelFile modelFileFrom(const std::string& name, const ModelBuilder& builder);

// Writes the model as ASCII FBX (Assimp's binary FBX writer produces unreadable files).
void writeFbx(const ModelFile& model, const std::string& path);
// Writes a static model as COLLADA.
void writeCollada(const ModelFile& model, const std::string& path);

}  // namespace assetgen
