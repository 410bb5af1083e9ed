// Bone registration, the node-tree copy and the pose walk.
#include "render/Skeleton.h"

#include "render/AssetFailure.h"
#include "render/ModelData.h"
#include "render/RenderedObject.h"

void registerBones(RenderedObject& object, const ModelMesh& mesh) {
  // boneMatrices and the bone block at binding 4 have exactly maxBones slots.
  if (mesh.bones.size() > maxBones) {
    throw AssetLoadError("mesh \"" + mesh.name + "\" has " + std::to_string(mesh.bones.size()) +
                         " bones, more than " + std::to_string(maxBones));
  }
  object.bones.clear();
  object.bones.resize(mesh.bones.size());
  for (std::size_t j = 0; j < mesh.bones.size(); ++j) {
    const ModelBone& bone = mesh.bones[j];
    object.boneIndexByName.emplace(bone.name, static_cast<int>(j));
    object.boneMatrices[j] = bone.offset;
    object.bones[j] = std::make_unique<BoneInfo>();
    object.bones[j]->offset = bone.offset;
  }
  object.skinned = true;
}

namespace {

// The subtree of the model's node `index`; the model's tree is at most deepestNodeTree deep.
SkeletonNode subtreeOf(const ModelData& model, std::uint32_t index) {
  const ModelNode& node = model.nodes[index];
  SkeletonNode copy = {};
  copy.name = node.name;
  copy.transformation = node.transformation;
  copy.children.reserve(node.children.size());
  for (std::uint32_t child : node.children) copy.children.push_back(subtreeOf(model, child));
  return copy;
}

} // namespace

SkeletonNode nodeTreeOf(const ModelData& model) {
  return model.nodes.empty() ? SkeletonNode{} : subtreeOf(model, 0);
}

namespace {

// Walks the tree from `node`, giving every bone that has a node its global x offset matrix.
void poseNode(RenderedObject& object, const SkeletonNode& node, const glm::mat4& nodeTransform,
              const glm::mat4& parent, const NodeTransformSource& localTransform) {
  const glm::mat4 global = parent * localTransform(node, nodeTransform);
  const auto bone = object.boneIndexByName.find(node.name);
  if (bone != object.boneIndexByName.end()) {
    BoneInfo& info = *object.bones[static_cast<std::size_t>(bone->second)];
    info.final = global * info.offset;
  }
  for (const SkeletonNode& child : node.children) {
    poseNode(object, child, child.transformation, global, localTransform);
  }
}

} // namespace

void poseSkeleton(RenderedObject& object, const NodeTransformSource& localTransform) {
  if (object.bones.empty() || object.bones.front() == nullptr || object.nodeTree == nullptr) return;
  poseNode(object, *object.nodeTree, object.rootTransformation, glm::mat4(1.0f), localTransform);
  for (std::size_t j = 0; j < object.bones.size() && object.bones[j] != nullptr; ++j) {
    object.boneMatrices[j] = object.bones[j]->final;
  }
}

void poseFromNodeTree(RenderedObject& object) {
  poseSkeleton(object, [](const SkeletonNode&, const glm::mat4& nodeTransform) {
    return nodeTransform;
  });
}
