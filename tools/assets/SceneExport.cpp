#include "SceneExport.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace assetgen {

namespace {

// Shininess is written only to make Assimp's FBX writer choose Phong, which is what stores the
// specular colour; the game uses fixed Phong factors of its own.
constexpr float exportedShininess = 10.0f;

// The date written into every file in place of the export time, so that reruns are identical.
constexpr int pinnedYear = 2021;
const char* const pinnedColladaDate = "2021-01-01T00:00:00";

// glm stores columns, Assimp rows.
aiMatrix4x4 toAssimp(const glm::mat4& m) {
  return aiMatrix4x4(m[0][0], m[1][0], m[2][0], m[3][0],  //
                     m[0][1], m[1][1], m[2][1], m[3][1],  //
                     m[0][2], m[1][2], m[2][2], m[3][2],  //
                     m[0][3], m[1][3], m[2][3], m[3][3]);
}

// A pure translation as an Assimp matrix.
aiMatrix4x4 translation(glm::vec3 offset) {
  aiMatrix4x4 m;
  aiMatrix4x4::Translation(aiVector3D(offset.x, offset.y, offset.z), m);
  return m;
}

// Hands the children to the parent node, which owns them from then on.
void attachChildren(aiNode* parent, const std::vector<aiNode*>& children) {
  if (children.empty()) return;
  parent->mNumChildren = static_cast<unsigned>(children.size());
  parent->mChildren = new aiNode*[children.size()];
  for (size_t i = 0; i < children.size(); ++i) {
    parent->mChildren[i] = children[i];
    children[i]->mParent = parent;
  }
}

// The node of one bone and, below it, the nodes of all its descendants.
aiNode* boneNode(const Skeleton& skeleton, int bone) {
  auto* node = new aiNode(skeleton.bones()[static_cast<size_t>(bone)].name);
  node->mTransformation = translation(skeleton.localOffset(bone));
  std::vector<aiNode*> children;
  for (size_t i = 0; i < skeleton.bones().size(); ++i) {
    if (skeleton.bones()[i].parent == bone) children.push_back(boneNode(skeleton, static_cast<int>(i)));
  }
  attachChildren(node, children);
  return node;
}

// A material that carries its colour as diffuse and as specular colour.
aiMaterial* toAssimp(const Material& material) {
  auto* result = new aiMaterial();
  const aiString name(material.name);
  result->AddProperty(&name, AI_MATKEY_NAME);
  const aiColor3D colour(material.colour.r, material.colour.g, material.colour.b);
  result->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
  result->AddProperty(&colour, 1, AI_MATKEY_COLOR_SPECULAR);
  result->AddProperty(&exportedShininess, 1, AI_MATKEY_SHININESS);
  return result;
}

// One triangle mesh; rigidly skinned vertices become weight-1 entries of their bone.
aiMesh* toAssimp(const MeshPart& part, const Skeleton& skeleton, const std::string& name) {
  auto* mesh = new aiMesh();
  mesh->mName = aiString(name);
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mMaterialIndex = static_cast<unsigned>(part.materialIndex);

  mesh->mNumVertices = static_cast<unsigned>(part.positions.size());
  mesh->mVertices = new aiVector3D[part.positions.size()];
  mesh->mNormals = new aiVector3D[part.positions.size()];
  for (size_t i = 0; i < part.positions.size(); ++i) {
    mesh->mVertices[i] = aiVector3D(part.positions[i].x, part.positions[i].y, part.positions[i].z);
    mesh->mNormals[i] = aiVector3D(part.normals[i].x, part.normals[i].y, part.normals[i].z);
  }

  mesh->mNumFaces = static_cast<unsigned>(part.indices.size() / 3);
  mesh->mFaces = new aiFace[mesh->mNumFaces];
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3]{part.indices[3 * f], part.indices[3 * f + 1],
                                               part.indices[3 * f + 2]};
  }

  std::vector<aiBone*> bones;
  for (size_t b = 0; b < skeleton.bones().size(); ++b) {
    std::vector<aiVertexWeight> weights;
    for (size_t v = 0; v < part.boneOfVertex.size(); ++v) {
      if (part.boneOfVertex[v] == static_cast<int>(b)) {
        weights.emplace_back(static_cast<unsigned>(v), 1.0f);
      }
    }
    if (weights.empty()) continue;
    auto* bone = new aiBone();
    bone->mName = aiString(skeleton.bones()[b].name);
    // Bind-pose bones are unrotated, so mesh space to bone space is a shift by minus the joint.
    bone->mOffsetMatrix = translation(-skeleton.bones()[b].joint);
    bone->mNumWeights = static_cast<unsigned>(weights.size());
    bone->mWeights = new aiVertexWeight[weights.size()];
    std::copy(weights.begin(), weights.end(), bone->mWeights);
    bones.push_back(bone);
  }
  if (!bones.empty()) {
    mesh->mNumBones = static_cast<unsigned>(bones.size());
    mesh->mBones = new aiBone*[bones.size()];
    std::copy(bones.begin(), bones.end(), mesh->mBones);
  }
  return mesh;
}

// One channel per bone; times stay in seconds with one tick a second, as the FBX writer needs.
aiAnimation* toAssimp(const AnimationClip& clip, const Skeleton& skeleton) {
  auto* animation = new aiAnimation();
  animation->mName = aiString(clip.name);
  animation->mTicksPerSecond = 1.0;
  animation->mDuration = static_cast<double>(clip.durationSeconds);
  animation->mNumChannels = static_cast<unsigned>(skeleton.bones().size());
  animation->mChannels = new aiNodeAnim*[skeleton.bones().size()];
  const size_t keyCount = clip.keyTimesSeconds.size();
  for (size_t b = 0; b < skeleton.bones().size(); ++b) {
    auto* channel = new aiNodeAnim();
    channel->mNodeName = aiString(skeleton.bones()[b].name);
    channel->mNumPositionKeys = static_cast<unsigned>(keyCount);
    channel->mPositionKeys = new aiVectorKey[keyCount];
    channel->mNumRotationKeys = static_cast<unsigned>(keyCount);
    channel->mRotationKeys = new aiQuatKey[keyCount];
    for (size_t k = 0; k < keyCount; ++k) {
      const double time = clip.keyTimesSeconds[k];
      const glm::vec3 t = clip.keyPoses[k].translations[b];
      const glm::quat q = clip.keyPoses[k].rotations[b];
      channel->mPositionKeys[k] = aiVectorKey(time, aiVector3D(t.x, t.y, t.z));
      channel->mRotationKeys[k] = aiQuatKey(time, aiQuaternion(q.w, q.x, q.y, q.z));
    }
    channel->mNumScalingKeys = 1;
    channel->mScalingKeys = new aiVectorKey[1]{aiVectorKey(0.0, aiVector3D(1.0f, 1.0f, 1.0f))};
    animation->mChannels[b] = channel;
  }
  return animation;
}

// The whole node tree, meshes, materials and animations of a model.
std::unique_ptr<aiScene> toAssimp(const ModelFile& model) {
  auto scene = std::make_unique<aiScene>();

  scene->mNumMaterials = static_cast<unsigned>(model.materials.size());
  scene->mMaterials = new aiMaterial*[model.materials.size()];
  for (size_t i = 0; i < model.materials.size(); ++i) scene->mMaterials[i] = toAssimp(model.materials[i]);

  scene->mNumMeshes = static_cast<unsigned>(model.meshes.size());
  scene->mMeshes = new aiMesh*[model.meshes.size()];
  auto* meshNode = new aiNode(model.name);
  meshNode->mNumMeshes = scene->mNumMeshes;
  meshNode->mMeshes = new unsigned[model.meshes.size()];
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    const std::string& materialName =
        model.materials[static_cast<size_t>(model.meshes[i].materialIndex)].name;
    scene->mMeshes[i] = toAssimp(model.meshes[i], model.skeleton, model.name + materialName);
    meshNode->mMeshes[i] = static_cast<unsigned>(i);
  }

  std::vector<aiNode*> topNodes;
  for (size_t b = 0; b < model.skeleton.bones().size(); ++b) {
    if (model.skeleton.bones()[b].parent < 0) topNodes.push_back(boneNode(model.skeleton, static_cast<int>(b)));
  }
  topNodes.push_back(meshNode);

  scene->mRootNode = new aiNode("Root");
  if (model.holderName.empty()) {
    attachChildren(scene->mRootNode, topNodes);
  } else {
    auto* holder = new aiNode(model.holderName);
    holder->mTransformation = toAssimp(model.holderTransform);
    attachChildren(holder, topNodes);
    attachChildren(scene->mRootNode, {holder});
  }

  if (!model.animations.empty()) {
    scene->mNumAnimations = static_cast<unsigned>(model.animations.size());
    scene->mAnimations = new aiAnimation*[model.animations.size()];
    for (size_t i = 0; i < model.animations.size(); ++i) {
      scene->mAnimations[i] = toAssimp(model.animations[i], model.skeleton);
    }
  }
  return scene;
}

// Replaces the value after the one occurrence of label up to the end marker.
void pinField(std::string& text, const std::string& label, const std::string& end,
              const std::string& value) {
  const size_t start = text.find(label);
  if (start == std::string::npos || text.find(label, start + 1) != std::string::npos) {
    throw std::runtime_error("expected exactly one '" + label + "' in the exported file");
  }
  const size_t valueStart = start + label.size();
  const size_t valueEnd = text.find(end, valueStart);
  text.replace(valueStart, valueEnd - valueStart, value);
}

// Runs one of Assimp's writers into memory.
std::string exportToText(const ModelFile& model, const std::string& formatId) {
  const std::unique_ptr<aiScene> scene = toAssimp(model);
  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), formatId);
  if (blob == nullptr) {
    throw std::runtime_error("exporting " + model.name + " failed: " + exporter.GetErrorString());
  }
  return std::string(static_cast<const char*>(blob->data), blob->size);
}

// Writes text to a file, failing loudly.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Takes the builder's materials and non-empty meshes.
ModelFile modelFileFrom(const std::string& name, const ModelBuilder& builder) {
  ModelFile model = {};
  model.name = name;
  model.materials = builder.materials();
  model.meshes = builder.meshes();
  return model;
}

// The FBX header records the export time; it is pinned to a fixed date.
void writeFbx(const ModelFile& model, const std::string& path) {
  std::string text = exportToText(model, "fbxa");
  pinField(text, "\t\tYear: ", "\n", std::to_string(pinnedYear));
  for (const char* field : {"Month", "Day"}) pinField(text, std::string("\t\t") + field + ": ", "\n", "1");
  for (const char* field : {"Hour", "Minute", "Second", "Millisecond"}) {
    pinField(text, std::string("\t\t") + field + ": ", "\n", "0");
  }
  writeFile(path, text);
}

// The COLLADA asset block records creation and modification times; both are pinned.
void writeCollada(const ModelFile& model, const std::string& path) {
  if (!model.skeleton.empty() || !model.animations.empty()) {
    throw std::logic_error("Assimp's COLLADA writer does not keep animations: " + model.name);
  }
  std::string text = exportToText(model, "collada");
  pinField(text, "<created>", "<", pinnedColladaDate);
  pinField(text, "<modified>", "<", pinnedColladaDate);
  writeFile(path, text);
}

}  // namespace assetgen
