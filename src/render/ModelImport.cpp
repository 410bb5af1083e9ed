// Reading model files into meshes and render objects.
#include "render/ModelImport.h"

#include "files/DataFile.h"
#include "files/ShippedFiles.h"
#include "isolation/ChildProcess.h"
#include "log/LogSink.h"
#include "render/Animation.h"
#include "render/AssetFailure.h"
#include "render/AssimpMatrix.h"
#include "render/Skeleton.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Walks the node tree, creating one object per mesh reference with the node's global transform.
void walkNode(const aiNode& node, const glm::mat4& parent, const std::vector<Material>& materials,
              const aiScene& scene, const RenderContext& context,
              std::vector<RenderedObject>& objects) {
  const glm::mat4 global = parent * toMat4(node.mTransformation);
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[i]];
    const bool skinned = mesh.mBones != nullptr && mesh.mNumBones > 0;
    const Mesh built = skinned ? buildSkinnedMesh(context, mesh) : buildMesh(context, mesh);
    const Material& material = materials[mesh.mMaterialIndex];
    objects.push_back(createRenderedObject(built, global, material.coefficients,
                                           material.specularColor, context, skinned));
    if (skinned) registerBones(objects.back(), mesh);
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) {
    walkNode(*node.mChildren[i], global, materials, scene, context, objects);
  }
}

// Why one mesh cannot be drawn, or an empty text.
std::string findMeshProblem(const aiMesh& mesh, unsigned index, const aiScene& scene) {
  const std::string which = "mesh " + std::to_string(index) + " (\"" + mesh.mName.C_Str() + "\")";
  if (mesh.mNumVertices > 0 && mesh.mVertices == nullptr) return which + " has no positions";
  if (mesh.mNumVertices > 0 && mesh.mNormals == nullptr) return which + " has no normals";
  if (mesh.mMaterialIndex >= scene.mNumMaterials) return which + " names a missing material";
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    for (unsigned k = 0; k < face.mNumIndices; ++k) {
      if (face.mIndices[k] >= mesh.mNumVertices) return which + " has a face beyond its vertices";
    }
  }
  if (mesh.mNumBones > maxBones) {
    return which + " has " + std::to_string(mesh.mNumBones) + " bones, more than the " +
           std::to_string(maxBones) + " the game can draw";
  }
  for (unsigned b = 0; b < mesh.mNumBones; ++b) {
    const aiBone& bone = *mesh.mBones[b];
    for (unsigned w = 0; w < bone.mNumWeights; ++w) {
      if (bone.mWeights[w].mVertexId >= mesh.mNumVertices) {
        return which + " has a bone weight beyond its vertices";
      }
    }
  }
  return {};
}

// Every mesh that the node tree references, so that they can be checked before any is built.
void collectReferencedMeshes(const aiNode& node, std::vector<unsigned>& meshes) {
  for (unsigned i = 0; i < node.mNumMeshes; ++i) meshes.push_back(node.mMeshes[i]);
  for (unsigned i = 0; i < node.mNumChildren; ++i) {
    collectReferencedMeshes(*node.mChildren[i], meshes);
  }
}

// Reads the file; the reason it failed, or an empty text with the scene.
std::string readScene(Assimp::Importer& importer, const std::string& path, const aiScene*& scene) {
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
  return problem;
}

// The bytes of a file that dataFileProblem accepted.
std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Limits of the child that tries an import first: the game's models take a fraction of a second
// and a few tens of MiB.
const ChildLimits modelImporterLimits = {std::uint64_t{1} << 30, 10, std::chrono::seconds(30)};

// The first byte of the importing child's result: the file imports, or the reason it cannot be
// used follows.
constexpr char importsRecord = 'K';
constexpr char unusableRecord = 'F';

// Why the file cannot be used, found by importing it in a child: Assimp reads files that modders
// change, and a file it crashes on, recurses on without end, loops on or grows without end on
// must not take the game down. The game imports the file itself only once the child has; the
// files shipped with it, recognised by content, are imported at once.
std::string tryImportApart(const std::string& path) {
  const ChildOutcome outcome = runIsolated(
      [&](int result) {
        Assimp::Importer importer;
        const aiScene* scene = nullptr;
        const std::string problem = readScene(importer, path, scene);
        const std::string record = problem.empty() ? std::string(1, importsRecord)
                                                   : unusableRecord + problem;
        return writeResult(result, record.data(), record.size()) ? 0 : 1;
      },
      modelImporterLimits);
  const std::string ending = describeChildEnd(outcome, modelImporterLimits, "the model importer");
  if (!ending.empty()) return ending;
  if (outcome.output.empty()) {
    return "the model importer stopped without a result (exit code " +
           std::to_string(outcome.exitCode) + ")";
  }
  return outcome.output.substr(1);
}

// Releases the objects made so far for a model whose import stopped half way.
void releasePartialImport(const RenderContext& context, std::vector<RenderedObject>& objects) {
  for (RenderedObject& object : objects) destroyRenderedObject(context.device, object);
  objects.clear();
}

} // namespace

std::vector<Material> importMaterials(const aiScene& scene) {
  std::vector<Material> materials;
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    aiColor4D specular(0.0f, 0.0f, 0.0f, 1.0f);
    aiGetMaterialColor(scene.mMaterials[i], AI_MATKEY_COLOR_SPECULAR, &specular);
    Material material = {};
    material.coefficients = {0.1f, 0.9f, 0.3f, 10.0f};
    material.specularColor = {specular.r, specular.g, specular.b, 1.0f};
    materials.push_back(material);
  }
  return materials;
}

std::string findSceneProblem(const aiScene& scene) {
  if (scene.mRootNode == nullptr) return "it has no node tree";
  std::vector<unsigned> referenced;
  collectReferencedMeshes(*scene.mRootNode, referenced);
  for (unsigned index : referenced) {
    if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr) {
      return "a node refers to mesh " + std::to_string(index) + ", which it does not hold";
    }
    std::string problem = findMeshProblem(*scene.mMeshes[index], index, scene);
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string findNodeTreeProblem(const aiScene& scene) {
  if (scene.mRootNode == nullptr) return {};
  // Walked without recursion: the depth is what is in question.
  std::vector<std::pair<const aiNode*, int>> stack = {{scene.mRootNode, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > deepestNodeTree) {
      return "its node tree is more than " + std::to_string(deepestNodeTree) + " levels deep";
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
      if (node->mChildren[i] != nullptr) stack.emplace_back(node->mChildren[i], depth + 1);
    }
  }
  return {};
}

std::vector<std::uint32_t> triangleIndicesOf(const aiMesh& mesh, bool reportLargeFaces) {
  std::vector<std::uint32_t> indices;
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    // Points and lines would shift every following triangle of the list.
    if (face.mNumIndices < 3) continue;
    if (face.mNumIndices > 3 && reportLargeFaces) logSink() << "TOO MANY EDGES ON FACE\n";
    indices.insert(indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
  }
  return indices;
}

Mesh buildMesh(const RenderContext& context, const aiMesh& mesh) {
  std::vector<Vertex> vertices(mesh.mNumVertices);
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    vertices[i].position = {mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z};
    vertices[i].normal = {mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z};
  }
  const std::vector<std::uint32_t> indices = triangleIndicesOf(mesh, false);
  return createMeshBuffers(context, vertices.data(), vertices.size() * sizeof(Vertex), indices,
                           false, vertices);
}

std::vector<SkinnedVertex> skinnedVerticesOf(const aiMesh& mesh) {
  std::vector<SkinnedVertex> vertices(mesh.mNumVertices);
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    vertices[i].position = {mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z};
    vertices[i].normal = {mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z};
  }
  // First come, first kept: influences beyond the fourth are counted but dropped.
  for (unsigned k = 0; k < mesh.mNumBones; ++k) {
    const aiBone& bone = *mesh.mBones[k];
    for (unsigned w = 0; w < bone.mNumWeights; ++w) {
      SkinnedVertex& vertex = vertices[bone.mWeights[w].mVertexId];
      const int slot = static_cast<int>(vertex.boneCount);
      if (slot < 4) {
        vertex.boneIds[slot] = static_cast<float>(k);
        vertex.boneWeights[slot] = bone.mWeights[w].mWeight;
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

Mesh buildSkinnedMesh(const RenderContext& context, const aiMesh& mesh) {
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
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
  std::string problem = dataFileProblem(path);
  if (problem.empty() && !isShippedFile(readWhole(path))) problem = tryImportApart(path);
  if (problem.empty()) problem = readScene(importer, path, scene);
  if (!problem.empty()) reportAssetFailure("Could not import model '" + path + "': " + problem);

  std::vector<RenderedObject> objects;
  try {
    walkNode(*scene->mRootNode, glm::mat4(1.0f), importMaterials(*scene), *scene, context, objects);
  } catch (const AssetLoadError& failure) {
    releasePartialImport(context, objects);
    reportAssetFailure("Could not import model '" + path + "': " + failure.what());
  }

  logSink() << "ABOUT TO EXTRACT SKELETON\n";
  const std::vector<Animation> animations = loadAnimations(*scene);
  const SkeletonNode nodeTree = copyNodeTree(*scene->mRootNode);
  for (RenderedObject& object : objects) {
    object.animations = animations;
    object.name += " " + path;
    object.rootNode = nodeTree;
    // The first key of animation 0; objects without bones are left as they are.
    poseObject(object, 0.0f, 0);
  }
  return objects;
}
