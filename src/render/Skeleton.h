// Bones, the copied node tree and the animation records of skinned models, the walk over the
// node tree that turns local node transforms into bone matrices, and the pose the model's own
// node transforms give (what a skinned model without animations shows).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ModelData;
struct ModelMesh;
struct RenderedObject;

// The most bones one skinned mesh may have: the size of the bone block at binding 4.
inline constexpr std::size_t maxBones = 255;

// One mesh bone.
struct BoneInfo {
  glm::mat4 offset = glm::mat4(1.0f);          // mesh space to bone space, from the file
  glm::mat4 final = glm::mat4(0.0f);   // skinning matrix of the last pose; zero before it
};

// A copy of one node of the model's node tree.
struct SkeletonNode {
  std::string name;
  std::vector<SkeletonNode> children; // in file order
  glm::mat4 transformation = glm::mat4(1.0f); // relative to the parent
};

template <typename Value>
struct AnimationKey {
  Value value = {};
  float time = 0.0f; // ticks
};

// The keys of one animated node.
struct AnimationChannel {
  std::string nodeName;
  std::vector<AnimationKey<glm::quat>> rotationKeys;
  std::vector<AnimationKey<glm::vec3>> positionKeys;
  std::vector<AnimationKey<glm::vec3>> scaleKeys;
};

// One animation of a model.
struct Animation {
  std::vector<AnimationChannel> channels;
  std::map<std::string, int> channelIndexByName;
  float ticksPerSecond = 0.0f;
  float duration = 1.0f; // ticks
};

// Registers a skinned mesh's bones on its object: one BoneInfo per bone in the mesh's order,
// slot j of boneMatrices holding bone j's offset, names mapped to slots (first one wins); then
// marks the object skinned. A mesh with more than maxBones bones throws AssetLoadError, unreported
// (the importer rejects such files before, naming them).
void registerBones(RenderedObject& object, const ModelMesh& mesh);

// The model's node tree as a tree of SkeletonNodes, from its root.
SkeletonNode nodeTreeOf(const ModelData& model);

// The local transform a pose gives one node of the tree, given the node and its own transform
// (for the root, the object's rootTransformation).
using NodeTransformSource =
    std::function<glm::mat4(const SkeletonNode& node, const glm::mat4& nodeTransform)>;

// The pose walk: from the root of nodeTree with the identity as parent, each node's global transform is the
// parent's times localTransform(node), and a node named like a bone sets that bone's final
// matrix to global x offset; then boneMatrices[j] = final of bone j, up to the first missing
// bone. No inverse of the root transform is applied. Objects without bones are left unchanged.
void poseSkeleton(RenderedObject& object, const NodeTransformSource& localTransform);

// Poses the object from the node transforms of its node tree alone, without animation channels.
void poseFromNodeTree(RenderedObject& object);
