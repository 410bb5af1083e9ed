// Reading model files into meshes and render objects.
#include "render/ModelImport.h"

#include "files/DataFile.h"
#include "files/ShippedFiles.h"
#include "isolation/ChildProcess.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "render/Animation.h"
#include "render/AssetFailure.h"
#include "render/AssimpMatrix.h"
#include "render/Skeleton.h"

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

// Serves Assimp the bytes the game has read, under the file's own name, and nothing else: the
// importer sees the same name and format as with the file itself, and no second read of the path
// (nor of any file a model names beside it) can give it other bytes.
class ReadBytesIOSystem : public Assimp::IOSystem {
public:
  ReadBytesIOSystem(std::string path, const std::string& bytes) : path_(std::move(path)), bytes_(bytes) {}

  bool Exists(const char* file) const override { return file != nullptr && path_ == file; }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!Exists(file) || mode == nullptr || mode[0] != 'r') return nullptr;
    return new Assimp::MemoryIOStream(reinterpret_cast<const std::uint8_t*>(bytes_.data()),
                                      bytes_.size(), false);
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

private:
  std::string path_;
  const std::string& bytes_;
};

// Parses the bytes with Assimp into the plain form; the reason they cannot be used, or an empty
// text. Runs in the game's process for the shipped files, in a child for every other.
std::string parseModel(const std::string& path, const std::string& bytes, ModelData& model) {
  Assimp::Importer importer;
  importer.SetIOHandler(new ReadBytesIOSystem(path, bytes));
  const aiScene* scene = nullptr;
  std::string thrown;
  try {
    scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs);
  } catch (const std::exception& failure) {
    // Assimp catches its readers' failures itself; this is for what escapes its reporting.
    scene = nullptr;
    thrown = failure.what();
  }
  if (scene == nullptr) {
    const std::string reason = importer.GetErrorString();
    if (!reason.empty()) return reason;
    return thrown.empty() ? std::string("the importer failed without a reason") : thrown;
  }
  std::string problem = findNodeTreeProblem(*scene);
  if (problem.empty()) problem = findSceneProblem(*scene);
  if (!problem.empty()) return problem;
  model = modelDataOf(*scene);
  return findModelProblem(model);
}

// Limits of the child that parses a model: the game's models take a fraction of a second and a
// few tens of MiB, and what it sends back is bounded by the model ceilings.
const ChildLimits modelImporterLimits = {std::uint64_t{1} << 30, 10, std::chrono::seconds(30)};

// The first byte of the parsing child's result: the model in its plain form follows, or the
// reason it cannot be used.
constexpr char modelRecord = 'M';
constexpr char unusableRecord = 'F';

// What a test has the child send back instead of the parsed model.
std::function<std::string(const std::string& bytes)>& childWorkForTests() {
  static std::function<std::string(const std::string& bytes)> work;
  return work;
}

// Parses the bytes in a child: Assimp reads files that modders change, and a file it crashes on,
// recurses on without end, loops on, grows without end on or corrupts memory with must not touch
// the game's process. The child sends back the plain form, which the caller checks like any
// other outside data.
std::string parseModelApart(const std::string& path, const std::string& bytes, ModelData& model) {
  const ChildOutcome outcome = runIsolated(
      [&](int result) {
        ModelData parsed;
        std::string record;
        if (childWorkForTests()) {
          record = childWorkForTests()(bytes);
        } else if (const std::string problem = parseModel(path, bytes, parsed); !problem.empty()) {
          record = unusableRecord + problem;
        } else {
          record = modelRecord + encodeModel(parsed);
        }
        return writeResult(result, record.data(), record.size()) ? 0 : 1;
      },
      modelImporterLimits);
  const std::string ending = describeChildEnd(outcome, modelImporterLimits, "the model importer");
  if (!ending.empty()) return ending;
  if (outcome.output.empty()) {
    return "the model importer stopped without a result (exit code " +
           std::to_string(outcome.exitCode) + ")";
  }
  if (outcome.output[0] == unusableRecord) return outcome.output.substr(1);
  if (outcome.output[0] != modelRecord) return "the model importer sent back something else";
  const std::string damage = decodeModel(std::string_view(outcome.output).substr(1), model);
  if (!damage.empty()) return "the model importer sent back a damaged model (" + damage + ")";
  return {};
}

// Reads the file once and turns its bytes into the plain form; the reason it cannot be used, or
// an empty text. The bytes read are the bytes recognised, parsed and used.
std::string readModel(const std::string& path, ModelData& model) {
  const DataFile file = readDataFile(path);
  // In the importer's own words, as a file it could not open has always been reported.
  if (file.missing) return "Unable to open file \"" + path + "\".";
  if (!file.problem.empty()) return file.problem;
  if (isShippedFile(file.bytes)) return parseModel(path, file.bytes, model);
  const std::string problem = parseModelApart(path, file.bytes, model);
  // The form that came back is outside data like the file itself.
  return problem.empty() ? findModelProblem(model) : problem;
}

// Walks the node list (each node after its parent), creating one object per mesh reference
// with the node's global transform; the objects made so far stay in `objects` if one fails.
void buildObjects(const ModelData& model, const RenderContext& context,
                  std::vector<RenderedObject>& objects) {
  std::vector<glm::mat4> globals(model.nodes.size(), glm::mat4(1.0f));
  std::vector<glm::mat4> parents(model.nodes.size(), glm::mat4(1.0f));
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    const ModelNode& node = model.nodes[n];
    globals[n] = parents[n] * node.transformation;
    for (std::uint32_t index : node.meshes) {
      const ModelMesh& mesh = model.meshes[index];
      const bool skinned = !mesh.bones.empty();
      const Mesh built = skinned ? buildSkinnedMesh(context, mesh) : buildMesh(context, mesh);
      const glm::vec4 coefficients = Material{}.coefficients;
      objects.push_back(createRenderedObject(built, globals[n], coefficients,
                                             model.materialSpeculars[mesh.materialIndex], context,
                                             skinned));
      // A pool with no set left gives a null set, already reported; drawing it would be invalid.
      if (objects.back().descriptorSet == VK_NULL_HANDLE) {
        throw AssetLoadError("the game has no room for the object of mesh " + std::to_string(index));
      }
      if (skinned) registerBones(objects.back(), mesh);
    }
    for (std::uint32_t child : node.children) parents[child] = globals[n];
  }
}

// The refusal of a model the game has no memory for, whatever the ceilings let through.
const char* const outOfMemory = "the game has not enough memory for it";

// Releases the objects made so far for a model whose import stopped half way.
void releasePartialImport(const RenderContext& context, std::vector<RenderedObject>& objects) {
  for (RenderedObject& object : objects) destroyRenderedObject(context.device, object);
  objects.clear();
}

} // namespace

void setModelChildWorkForTests(std::function<std::string(const std::string& bytes)> work) {
  childWorkForTests() = std::move(work);
}

glm::mat4 toMat4(const aiMatrix4x4& matrix) {
  glm::mat4 result(1.0f); // [column][row]
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) result[column][row] = matrix[row][column];
  }
  return result;
}

ModelMesh modelMeshOf(const aiMesh& mesh) {
  ModelMesh plain;
  plain.name = mesh.mName.C_Str();
  plain.vertexCount = mesh.mNumVertices;
  plain.materialIndex = mesh.mMaterialIndex;
  for (unsigned i = 0; mesh.mVertices != nullptr && i < mesh.mNumVertices; ++i) {
    plain.positions.emplace_back(mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z);
  }
  for (unsigned i = 0; mesh.mNormals != nullptr && i < mesh.mNumVertices; ++i) {
    plain.normals.emplace_back(mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z);
  }
  for (unsigned f = 0; mesh.mFaces != nullptr && f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    const unsigned corners = face.mIndices != nullptr ? face.mNumIndices : 0;
    plain.faceSizes.push_back(corners);
    plain.faceCorners.insert(plain.faceCorners.end(), face.mIndices, face.mIndices + corners);
  }
  for (unsigned b = 0; mesh.mBones != nullptr && b < mesh.mNumBones; ++b) {
    ModelBone bone;
    if (const aiBone* source = mesh.mBones[b]; source != nullptr) {
      bone.name = source->mName.C_Str();
      bone.offset = toMat4(source->mOffsetMatrix);
      for (unsigned w = 0; source->mWeights != nullptr && w < source->mNumWeights; ++w) {
        bone.weights.push_back({source->mWeights[w].mVertexId, source->mWeights[w].mWeight});
      }
    }
    plain.bones.push_back(std::move(bone));
  }
  return plain;
}

ModelData modelDataOf(const aiScene& scene) {
  ModelData model;
  // Only the meshes the tree refers to are converted; the others stay empty.
  model.meshes.resize(scene.mNumMeshes);
  for (const Material& material : importMaterials(scene)) {
    model.materialSpeculars.push_back(material.specularColor);
  }
  if (scene.mRootNode != nullptr) {
    // Walked without recursion, children in file order, each node listed after its parent.
    std::vector<std::pair<const aiNode*, std::size_t>> stack = {{scene.mRootNode, 0}};
    std::vector<bool> converted(scene.mNumMeshes, false);
    while (!stack.empty() && model.nodes.size() <= modelNodeCeiling) {
      const auto [node, parent] = stack.back();
      stack.pop_back();
      const std::size_t index = model.nodes.size();
      if (index > 0) model.nodes[parent].children.push_back(static_cast<std::uint32_t>(index));
      ModelNode plain;
      plain.name = node->mName.C_Str();
      plain.transformation = toMat4(node->mTransformation);
      plain.meshes.assign(node->mMeshes, node->mMeshes + (node->mMeshes ? node->mNumMeshes : 0));
      for (std::uint32_t mesh : plain.meshes) {
        if (mesh < scene.mNumMeshes && scene.mMeshes[mesh] != nullptr && !converted[mesh]) {
          converted[mesh] = true;
          model.meshes[mesh] = modelMeshOf(*scene.mMeshes[mesh]);
        }
      }
      model.nodes.push_back(std::move(plain));
      for (unsigned c = node->mNumChildren; c > 0; --c) {
        if (node->mChildren[c - 1] != nullptr) stack.emplace_back(node->mChildren[c - 1], index);
      }
    }
  }
  for (unsigned j = 0; scene.mAnimations != nullptr && j < scene.mNumAnimations; ++j) {
    model.animations.push_back(scene.mAnimations[j] != nullptr ? animationOf(*scene.mAnimations[j])
                                                               : Animation{});
  }
  return model;
}

std::vector<Material> importMaterials(const aiScene& scene) {
  std::vector<Material> materials;
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    aiColor4D specular(0.0f, 0.0f, 0.0f, 1.0f);
    if (scene.mMaterials[i] != nullptr) {
      aiGetMaterialColor(scene.mMaterials[i], AI_MATKEY_COLOR_SPECULAR, &specular);
    }
    Material material = {};
    material.coefficients = {0.1f, 0.9f, 0.3f, 10.0f};
    material.specularColor = {specular.r, specular.g, specular.b, 1.0f};
    materials.push_back(material);
  }
  return materials;
}

std::string findSceneProblem(const aiScene& scene) {
  if (scene.mRootNode == nullptr) return "it has no node tree";
  // Walked without recursion, so that this check needs no depth check before it.
  std::vector<const aiNode*> stack = {scene.mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    for (unsigned i = 0; node->mMeshes != nullptr && i < node->mNumMeshes; ++i) {
      const unsigned index = node->mMeshes[i];
      if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr) {
        return "a node refers to mesh " + std::to_string(index) + ", which it does not hold";
      }
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
      if (node->mChildren[i] != nullptr) stack.push_back(node->mChildren[i]);
    }
  }
  return {};
}

std::string findNodeTreeProblem(const aiScene& scene) {
  if (scene.mRootNode == nullptr) return {};
  // Walked without recursion: the depth is what is in question.
  std::vector<std::pair<const aiNode*, int>> stack = {{scene.mRootNode, 1}};
  std::size_t nodes = 0;
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > deepestNodeTree) {
      return "its node tree is more than " + std::to_string(deepestNodeTree) + " levels deep";
    }
    if (++nodes > modelNodeCeiling) {
      return "it has more than " + std::to_string(modelNodeCeiling) +
             " nodes, more than a model may have";
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
      if (node->mChildren[i] != nullptr) stack.emplace_back(node->mChildren[i], depth + 1);
    }
  }
  return {};
}

std::vector<std::uint32_t> triangleIndicesOf(const ModelMesh& mesh, bool reportLargeFaces) {
  std::vector<std::uint32_t> indices;
  std::size_t first = 0;
  for (std::uint32_t corners : mesh.faceSizes) {
    // Points and lines would shift every following triangle of the list.
    if (corners >= 3) {
      if (corners > 3 && reportLargeFaces) logSink() << "TOO MANY EDGES ON FACE\n";
      const auto from = mesh.faceCorners.begin() + static_cast<std::ptrdiff_t>(first);
      indices.insert(indices.end(), from, from + corners);
    }
    first += corners;
  }
  return indices;
}

Mesh buildMesh(const RenderContext& context, const ModelMesh& mesh) {
  std::vector<Vertex> vertices(mesh.vertexCount);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].position = mesh.positions[i];
    vertices[i].normal = mesh.normals[i];
  }
  const std::vector<std::uint32_t> indices = triangleIndicesOf(mesh, false);
  return createMeshBuffers(context, vertices.data(), vertices.size() * sizeof(Vertex), indices,
                           false, vertices);
}

std::vector<SkinnedVertex> skinnedVerticesOf(const ModelMesh& mesh) {
  std::vector<SkinnedVertex> vertices(mesh.vertexCount);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].position = mesh.positions[i];
    vertices[i].normal = mesh.normals[i];
  }
  // First come, first kept: influences beyond the fourth are counted but dropped.
  for (std::size_t k = 0; k < mesh.bones.size(); ++k) {
    for (const ModelBoneWeight& weight : mesh.bones[k].weights) {
      SkinnedVertex& vertex = vertices[weight.vertex];
      const int slot = static_cast<int>(vertex.boneCount);
      if (slot < 4) {
        vertex.boneIds[slot] = static_cast<float>(k);
        vertex.boneWeights[slot] = weight.weight;
      }
      vertex.boneCount += 1.0f;
    }
  }
  for (SkinnedVertex& vertex : vertices) {
    const float sum = vertex.boneWeights.x + vertex.boneWeights.y + vertex.boneWeights.z +
                      vertex.boneWeights.w;
    if (sum != 0.0f) vertex.boneWeights /= sum;
  }
  return vertices;
}

Mesh buildSkinnedMesh(const RenderContext& context, const ModelMesh& mesh) {
  const std::vector<SkinnedVertex> skinned = skinnedVerticesOf(mesh);
  std::vector<Vertex> copies(skinned.size());
  for (std::size_t i = 0; i < skinned.size(); ++i) {
    copies[i] = {skinned[i].position, skinned[i].normal};
  }
  const std::vector<std::uint32_t> indices = triangleIndicesOf(mesh, true);
  return createMeshBuffers(context, skinned.data(), skinned.size() * sizeof(SkinnedVertex),
                           indices, true, std::move(copies));
}

std::vector<RenderedObject> importModel(const std::string& path, const RenderContext& context) {
  ModelData model;
  std::string problem;
  try {
    problem = readModel(path, model);
  } catch (const std::bad_alloc&) {
    problem = outOfMemory;
  }
  if (!problem.empty()) reportAssetFailure("Could not import model '" + path + "': " + problem);

  std::vector<RenderedObject> objects;
  try {
    buildObjects(model, context, objects);
  } catch (const AssetLoadError& failure) {
    problem = failure.what();
  } catch (const std::bad_alloc&) {
    problem = outOfMemory;
  }
  if (!problem.empty()) {
    releasePartialImport(context, objects);
    reportAssetFailure("Could not import model '" + path + "': " + problem);
  }
  const bool drawsSomething = std::any_of(objects.begin(), objects.end(), [](const RenderedObject& object) {
    return object.mesh.indexCount > 0;
  });
  if (!drawsSomething) {
    logLine(LogLevel::warning, "MODEL",
            "'" + path + "' has no triangle to draw: nothing of it will be seen.");
  }

  logSink() << "ABOUT TO EXTRACT SKELETON\n";
  // Every object of the model shares one copy of its animations and of its node tree.
  const auto animations =
      std::make_shared<const std::vector<Animation>>(loadAnimations(std::move(model.animations)));
  const auto nodeTree = std::make_shared<const SkeletonNode>(nodeTreeOf(model));
  for (RenderedObject& object : objects) {
    object.animations = animations;
    object.name += " " + path;
    object.nodeTree = nodeTree;
    object.rootTransformation = nodeTree->transformation;
    // The first key of animation 0; objects without bones are left as they are.
    poseObject(object, 0.0f, 0);
  }
  return objects;
}
