// The skinned mesh builder on fixture models written by the test: influences kept and
// renormalised, primitives that are not triangles, and faces of more than three corners.
#include "ModelFixtures.h"
#include "RenderFixture.h"
#include "ScratchDirectory.h"

#include "render/ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// Bones are named so that the FBX reader, which returns them sorted by name, keeps their order.
std::string boneName(int index) { return "bone" + std::to_string(index); }

// A quad split into two triangles: vertex 0 is moved by six bones with the given weights,
// vertex 3 by none, vertices 1 and 2 by bone 0 alone.
FixtureModel sixInfluenceModel(const std::vector<float>& weightsOfVertexZero) {
  FixtureModel model = {};
  FixtureMesh mesh = {};
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  mesh.faces = {{0, 1, 2}, {2, 1, 3}};
  for (int b = 0; b < static_cast<int>(weightsOfVertexZero.size()); ++b) {
    std::vector<std::pair<unsigned, float>> weights = {{0u, weightsOfVertexZero[b]}};
    if (b == 0) weights.insert(weights.end(), {{1u, 1.0f}, {2u, 1.0f}});
    mesh.bones.push_back({boneName(b), weights});
    model.root.children.push_back({boneName(b), glm::mat4(1.0f), {}, {}});
  }
  model.meshes = {mesh};
  model.root.meshes = {0};
  return model;
}

// Reads a fixture back without triangulation, so that faces arrive as written.
class ImportedFixture {
public:
  explicit ImportedFixture(const std::filesystem::path& path)
      : scene(importer.ReadFile(path.string(), 0)) {}
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
};

// The index of the first vertex at `position`; the FBX reader may repeat vertices per face.
std::vector<unsigned> verticesAt(const aiMesh& mesh, glm::vec3 position) {
  std::vector<unsigned> found;
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    const aiVector3D p = mesh.mVertices[v];
    if (glm::distance(glm::vec3(p.x, p.y, p.z), position) < 1e-5f) found.push_back(v);
  }
  return found;
}

class SkinnedBuilder : public testing::Test {
protected:
  const ScratchDirectory directory{"kel-skinned"};
};

TEST_F(SkinnedBuilder, SixInfluencesKeepTheFirstFourRenormalisedAndCountAllSix) {
  // The first four sum to 0.5, so renormalising doubles them; the last two must be dropped.
  const std::vector<float> weights = {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.25f};
  const auto path = directory / "six.fbx";
  writeFixtureModel(sixInfluenceModel(weights), "fbxa", path);
  const ImportedFixture imported(path);
  ASSERT_NE(imported.scene, nullptr) << imported.importer.GetErrorString();
  const aiMesh& mesh = *imported.scene->mMeshes[0];
  ASSERT_EQ(mesh.mNumBones, 6u);
  std::map<std::string, int> slotOfBone;
  for (unsigned b = 0; b < mesh.mNumBones; ++b) slotOfBone[mesh.mBones[b]->mName.C_Str()] = static_cast<int>(b);

  const std::vector<SkinnedVertex> vertices = skinnedVerticesOf(modelMeshOf(mesh));
  const auto corner = verticesAt(mesh, {0, 0, 0});
  ASSERT_FALSE(corner.empty());
  for (unsigned v : corner) {
    const SkinnedVertex& vertex = vertices[v];
    EXPECT_EQ(vertex.boneCount, 6.0f);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(vertex.boneIds[i], static_cast<float>(slotOfBone.at(boneName(i)))) << "slot " << i;
      EXPECT_NEAR(vertex.boneWeights[i], 2.0f * weights[i], 1e-5f) << "slot " << i;
    }
    EXPECT_NEAR(vertex.boneWeights.x + vertex.boneWeights.y + vertex.boneWeights.z +
                    vertex.boneWeights.w,
                1.0f, 1e-5f);
  }
}

TEST_F(SkinnedBuilder, VertexWithoutInfluencesKeepsZeroWeights) {
  const auto path = directory / "free.fbx";
  writeFixtureModel(sixInfluenceModel({0.5f, 0.5f}), "fbxa", path);
  const ImportedFixture imported(path);
  ASSERT_NE(imported.scene, nullptr) << imported.importer.GetErrorString();
  const aiMesh& mesh = *imported.scene->mMeshes[0];
  const std::vector<SkinnedVertex> vertices = skinnedVerticesOf(modelMeshOf(mesh));

  const auto free = verticesAt(mesh, {1, 1, 0});
  ASSERT_FALSE(free.empty());
  for (unsigned v : free) {
    EXPECT_EQ(vertices[v].boneCount, 0.0f);
    EXPECT_EQ(vertices[v].boneWeights, glm::vec4(0.0f)); // no division by a zero sum
    EXPECT_EQ(vertices[v].boneIds, glm::vec4(0.0f));
  }
  // A single full influence stays whole.
  for (unsigned v : verticesAt(mesh, {1, 0, 0})) {
    EXPECT_EQ(vertices[v].boneCount, 1.0f);
    EXPECT_EQ(vertices[v].boneWeights, glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
  }
}

// Points and lines would shift every triangle after them in a triangle list.
TEST_F(SkinnedBuilder, PointAndLinePrimitivesAreLeftOut) {
  const auto path = directory / "mixed.obj";
  {
    std::ofstream file(path);
    file << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\n"
            "p 4\nl 1 4\nf 1//1 2//1 3//1\nl 2 3\nf 3//1 2//1 4//1\n";
  }
  const ImportedFixture imported(path);
  ASSERT_NE(imported.scene, nullptr) << imported.importer.GetErrorString();
  std::vector<std::uint32_t> triangles;
  std::size_t primitivesWritten = 0;
  for (unsigned m = 0; m < imported.scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *imported.scene->mMeshes[m];
    primitivesWritten += mesh.mNumFaces;
    for (bool skinned : {false, true}) {
      for (std::uint32_t index : triangleIndicesOf(modelMeshOf(mesh), skinned)) ASSERT_LT(index, mesh.mNumVertices);
    }
    const auto kept = triangleIndicesOf(modelMeshOf(mesh), true);
    triangles.insert(triangles.end(), kept.begin(), kept.end());
  }
  EXPECT_EQ(primitivesWritten, 5u); // the reader keeps every primitive
  EXPECT_EQ(triangles.size(), 6u);  // two triangles
}

class SkinnedBuilderOnDevice : public RenderTest {};

TEST_F(SkinnedBuilderOnDevice, QuadReportsOnceAndKeepsItsFourIndices) {
  FixtureModel model = sixInfluenceModel({1.0f});
  model.meshes[0].faces = {{0, 1, 3, 2}};
  const auto path = scratchPath("quad.fbx");
  writeFixtureModel(model, "fbxa", path);
  const ImportedFixture imported(path);
  ASSERT_NE(imported.scene, nullptr) << imported.importer.GetErrorString();
  const aiMesh& mesh = *imported.scene->mMeshes[0];
  ASSERT_EQ(mesh.mNumFaces, 1u);
  ASSERT_EQ(mesh.mFaces[0].mNumIndices, 4u);

  testing::internal::CaptureStdout();
  const Mesh built = buildSkinnedMesh(context, modelMeshOf(mesh));
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(output,
            "TOO MANY EDGES ON FACE\n"
            "VK Buffer create Info made\nVK Buffer created\nvkBindBufferMemory Verts\n");
  EXPECT_TRUE(built.skinned);
  EXPECT_EQ(built.indexCount, 4u);
  EXPECT_EQ(built.indices.size(), 4u);
  EXPECT_EQ(built.vertices.size(), mesh.mNumVertices);
  destroyMeshOnce(device, built);
}

} // namespace
