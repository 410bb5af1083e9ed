// An imported model in a plain form of our own: what the game uses of a model file (meshes,
// bones and weights, materials, the node tree, animations) and nothing of the importer's. A model
// other than the shipped ones is parsed only in a child process, which sends this form back as
// bytes; the game checks what it receives against the ceilings below before using any of it.
#pragma once

#include "render/Skeleton.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Ceilings no real model of the game nears (the largest shipped one has about 4 000 vertices, 60
// nodes and 5 objects): past them a model is refused, naming the file.
inline constexpr std::uint32_t modelNodeCeiling = 4096;
inline constexpr std::uint32_t modelMeshCeiling = 1024;
inline constexpr std::uint32_t modelObjectCeiling = 256;          // mesh references in the tree
inline constexpr std::uint32_t modelVertexCeiling = 1u << 20;     // over all meshes
inline constexpr std::uint32_t modelDrawnVertexCeiling = 1u << 21; // over all mesh references
inline constexpr std::uint32_t modelCornerCeiling = 1u << 22;     // face corners over all meshes
inline constexpr std::uint32_t modelWeightCeiling = 1u << 22;     // bone weights over all meshes
inline constexpr std::uint32_t modelMaterialCeiling = 1024;
inline constexpr std::uint32_t modelAnimationCeiling = 256;
inline constexpr std::uint32_t modelChannelCeiling = 1u << 16;    // over all animations
inline constexpr std::uint32_t modelKeyCeiling = 1u << 22;        // over all channels
inline constexpr std::uint32_t modelNameCeilingBytes = 1024;      // the importer's own limit
// The deepest node tree a model may have: the game walks it recursively. Skeletons are a few
// dozen levels deep.
inline constexpr int deepestNodeTree = 256;

struct ModelBoneWeight {
  std::uint32_t vertex = 0;
  float weight = 0.0f;
};

struct ModelBone {
  std::string name;
  glm::mat4 offset = glm::mat4(1.0f); // mesh space to bone space
  std::vector<ModelBoneWeight> weights;
};

struct ModelMesh {
  std::string name;
  std::uint32_t vertexCount = 0;
  std::vector<glm::vec3> positions;        // vertexCount of them, or none
  std::vector<glm::vec3> normals;          // vertexCount of them, or none
  std::vector<std::uint32_t> faceSizes;    // the corner count of each face, in file order
  std::vector<std::uint32_t> faceCorners;  // every face's vertex indices, one face after another
  std::uint32_t materialIndex = 0;
  std::vector<ModelBone> bones;            // none for a mesh without a skeleton
};

struct ModelNode {
  std::string name;
  glm::mat4 transformation = glm::mat4(1.0f); // relative to the parent
  std::vector<std::uint32_t> meshes;          // indices into ModelData::meshes
  std::vector<std::uint32_t> children;        // indices into ModelData::nodes, each after its parent
};

struct ModelData {
  std::vector<ModelMesh> meshes;              // meshes no node refers to are kept empty
  std::vector<glm::vec4> materialSpeculars;   // each material's "$clr.specular" as (r, g, b, 1)
  std::vector<ModelNode> nodes;               // the root first, then the tree in walk order
  std::vector<Animation> animations;          // as in the file: durations of 0 stay 0
};

// The bytes a child sends back for a model.
std::string encodeModel(const ModelData& model);

// Reads bytes made by encodeModel into `model`; why they cannot be read (they end early, a count
// is past its ceiling or past the bytes left, more follows the model), or an empty text.
std::string decodeModel(std::string_view bytes, ModelData& model);

// Why the game cannot use the model, or an empty text: a count past its ceiling, a node tree that
// is not a tree (a node with two parents or none, a child before its parent) or is too deep, a
// mesh without positions or normals, a face, weight or material beyond what the model holds, a
// mesh with more bones than the game can draw, a number that is not finite.
std::string findModelProblem(const ModelData& model);
