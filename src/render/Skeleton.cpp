// Bone registration, the node-tree copy and the pose walk.
#include "render/Skeleton.h"

#include "render/AssimpMatrix.h"

#include "render/AssetFailure.h"
#include "render/RenderedObject.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

glm::mat4 toMat4(const aiMatrix4x4& matrix) {
  glm::mat4 result(1.0f); // [column][row]
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) result[column][row] = matrix[row][column];
  }
  return result;
}

void registerBones(RenderedObject& object, const aiMesh& mesh) {
  // boneMatrices and the bone block at binding 4 have exactly maxBones slots.
  if (mesh.mNumBones > maxBones) {
    throw AssetLoadError("mesh \"" + std::string(mesh.mName.C_Str()) + "\" has " +
                         std::to_string(mesh.mNumBones) + " bones, more than " +
                         std::to_string(maxBones));
  }
  object.bones.clear();
  object.bones.resize(mesh.mNumBones);
  for (unsigned j = 0; j < mesh.mNumBones; ++j) {
    const aiBone& bone = *mesh.mBones[j];
    object.boneIndexByName.emplace(bone.mName.C_Str(), static_cast<int>(j));
    const glm::mat4 offset = toMat4(bone.mOffsetMatrix);
    object.boneMatrices[j] = offset;
    object.bones[j] = std::make_unique<BoneInfo>();
    object.bones[j]->offset = offset;
  }
  object.skinned = true;
}

SkeletonNode copyNodeTree(const aiNode& node) {
  SkeletonNode copy = {};
  copy.name = node.mName.C_Str();
  copy.transformation = toMat4(node.mTransformation);
  for (unsigned i = 0; i < node.mNumChildren; ++i) {
    copy.children.push_back(copyNodeTree(*node.mChildren[i]));
  }
  return copy;
}

namespace {

// Walks the tree from `node`, giving every bone that has a node its global x offset matrix.
void poseNode(RenderedObject& object, const SkeletonNode& node, const glm::mat4& parent,
              const NodeTransformSource& localTransform) {
  const glm::mat4 global = parent * localTransform(node);
  const auto bone = object.boneIndexByName.find(node.name);
  if (bone != object.boneIndexByName.end()) {
    BoneInfo& info = *object.bones[static_cast<std::size_t>(bone->second)];
    info.final = global * info.offset;
  }
  for (const SkeletonNode& child : node.children) poseNode(object, child, global, localTransform);
}

} // namespace

void poseSkeleton(RenderedObject& object, const NodeTransformSource& localTransform) {
  if (object.bones.empty() || object.bones.front() == nullptr) return;
  poseNode(object, object.rootNode, glm::mat4(1.0f), localTransform);
  for (std::size_t j = 0; j < object.bones.size() && object.bones[j] != nullptr; ++j) {
    object.boneMatrices[j] = object.bones[j]->final;
  }
}

void poseFromNodeTree(RenderedObject& object) {
  poseSkeleton(object, [](const SkeletonNode& node) { return node.transformation; });
}
