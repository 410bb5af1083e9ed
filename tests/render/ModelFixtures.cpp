// Writing fixture models with Assimp's exporter.
#include "ModelFixtures.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The node with its meshes, and its children below it.
aiNode* buildNode(const FixtureNode& fixture) {
  // The node owns its mesh list and its children, and deletes them with itself, so the caller only
  // has to take care of the root.
  auto* node = new aiNode(fixture.name);
  node->mTransformation = toAssimp(fixture.transform);
  node->mNumMeshes = static_cast<unsigned>(fixture.meshes.size());
  // Without meshes the list stays null, as the node's constructor left it.
  if (!fixture.meshes.empty()) {
    node->mMeshes = new unsigned[fixture.meshes.size()];
    std::copy(fixture.meshes.begin(), fixture.meshes.end(), node->mMeshes);
  }
  for (const FixtureNode& child : fixture.children) {
    aiNode* built = buildNode(child);
    // addChildren copies the pointer into the node's own array and sets the child's parent, so
    // passing the address of a local is fine.
    node->addChildren(1, &built);
  }
  return node;
}

// The mesh with its faces, normals when it has them, and bone weights.
aiMesh* buildMesh(const FixtureMesh& fixture, unsigned index) {
  // Everything allocated here belongs to the mesh, which deletes it in its destructor.
  auto* mesh = new aiMesh();
  mesh->mName = aiString("mesh" + std::to_string(index));
  mesh->mMaterialIndex = 0;
  mesh->mNumVertices = static_cast<unsigned>(fixture.positions.size());
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  // Without normals the pointer stays null, which is how Assimp marks a mesh that has none.
  if (fixture.withNormals) mesh->mNormals = new aiVector3D[mesh->mNumVertices];
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
    const glm::vec3 p = fixture.positions[v];
    mesh->mVertices[v] = aiVector3D(p.x, p.y, p.z);
    if (fixture.withNormals) mesh->mNormals[v] = aiVector3D(0.0f, 0.0f, 1.0f);
  }
  mesh->mNumFaces = static_cast<unsigned>(fixture.faces.size());
  mesh->mFaces = new aiFace[mesh->mNumFaces];
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const auto& corners = fixture.faces[f];
    mesh->mFaces[f].mNumIndices = static_cast<unsigned>(corners.size());
    mesh->mFaces[f].mIndices = new unsigned[corners.size()];
    std::copy(corners.begin(), corners.end(), mesh->mFaces[f].mIndices);
    // The kinds are collected as flags: a triangle and a quad in one mesh set both TRIANGLE and
    // POLYGON. A face without corners would also count as a polygon.
    mesh->mPrimitiveTypes |= corners.size() == 1   ? aiPrimitiveType_POINT
                             : corners.size() == 2 ? aiPrimitiveType_LINE
                             : corners.size() == 3 ? aiPrimitiveType_TRIANGLE
                                                   : aiPrimitiveType_POLYGON;
  }
  mesh->mNumBones = static_cast<unsigned>(fixture.bones.size());
  if (!fixture.bones.empty()) {
    mesh->mBones = new aiBone*[fixture.bones.size()];
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
      auto* bone = new aiBone();
      bone->mName = aiString(fixture.bones[b].first);
      const auto& weights = fixture.bones[b].second;
      bone->mNumWeights = static_cast<unsigned>(weights.size());
      bone->mWeights = new aiVertexWeight[weights.size()];
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        // The pair is (vertex, weight), and the vertex indexes this mesh's positions.
        bone->mWeights[w] = aiVertexWeight(weights[w].first, weights[w].second);
      }
      mesh->mBones[b] = bone;
    }
  }
  return mesh;
}

} // namespace

aiMatrix4x4 toAssimp(const glm::mat4& m) {
  aiMatrix4x4 result;
  for (int row = 0; row < 4; ++row) {
    // glm's first index is the column, Assimp's the row. A translation along x sits in m[3][0] and
    // lands in result[0][3].
    for (int column = 0; column < 4; ++column) result[row][column] = m[column][row];
  }
  return result;
}

// Call it once, on a scene without materials: it replaces the array without freeing an earlier
// one. The scene owns the material, so the returned pointer is valid only as long as the scene.
aiMaterial* addFixtureMaterial(aiScene& scene) {
  scene.mNumMaterials = 1;
  scene.mMaterials = new aiMaterial*[1];
  scene.mMaterials[0] = new aiMaterial();
  const aiString name("FixtureMaterial");
  // AddProperty copies the value, so the locals may go out of scope.
  scene.mMaterials[0]->AddProperty(&name, AI_MATKEY_NAME);
  const aiColor3D diffuse(0.5f, 0.5f, 0.5f);
  scene.mMaterials[0]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  return scene.mMaterials[0];
}

void exportFixtureScene(const aiScene& scene, const std::string& format,
                        const std::filesystem::path& path) {
  Assimp::Exporter exporter;
  // ASSERT_EQ leaves only this function. The test is marked as failed, but the caller carries on.
  ASSERT_EQ(exporter.Export(&scene, format, path.string()), AI_SUCCESS)
      << exporter.GetErrorString();
}

void writeFixtureModel(const FixtureModel& model, const std::string& format,
                       const std::filesystem::path& path) {
  // Deleting the scene frees the nodes, meshes and materials hung on it below.
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = buildNode(model.root);
  aiMaterial* material = addFixtureMaterial(*scene);
  if (model.materialHasSpecular) {
    const aiColor3D specular(model.specular.x, model.specular.y, model.specular.z);
    material->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    // The FBX writer stores a specular colour only for Phong materials, which need a shininess.
    const float shininess = 10.0f;
    material->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
  }
  scene->mNumMeshes = static_cast<unsigned>(model.meshes.size());
  scene->mMeshes = new aiMesh*[model.meshes.size()];
  // Meshes keep the order of `model.meshes`, because the nodes refer to them by index.
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) scene->mMeshes[m] = buildMesh(model.meshes[m], m);
  exportFixtureScene(*scene, format, path);
}

FixtureMesh fixtureTriangle(glm::vec3 offset) {
  FixtureMesh mesh = {};
  // The corners run counter-clockwise seen from +z, which agrees with the +z normals that
  // buildMesh gives. An offset of (0, 0, 1) moves the whole triangle into the z = 1 plane.
  mesh.positions = {offset, offset + glm::vec3(1.0f, 0.0f, 0.0f), offset + glm::vec3(0.0f, 1.0f, 0.0f)};
  mesh.faces = {{0, 1, 2}};
  return mesh;
}
