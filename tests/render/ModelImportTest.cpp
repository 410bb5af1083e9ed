// Model import: the shipped models, transforms through the node tree, materials, the imported
// pose of skinned models, and files the game cannot use.
#include "ModelFixtures.h"
#include "RenderFixture.h"
#include "ScratchDirectory.h"
#include "UnusableAssets.h"

#include "render/AssetFailure.h"
#include "render/ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

namespace {

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4f) << what << " element [" << c << "][" << r << "]";
    }
  }
}

struct ShippedModel {
  const char* path = "";
  std::size_t objectCount = 0; // one per mesh of the generated file
  bool skinned = false;
};

void PrintTo(const ShippedModel& model, std::ostream* out) { *out << model.path; }

const ShippedModel shippedModels[] = {
    {"assets/models/walking_simple.fbx", 6, true}, {"assets/models/Piratev4.fbx", 9, true},
    {"assets/models/sword.fbx", 3, false},         {"assets/models/ship.fbx", 7, false},
    {"assets/models/bird_unrigged.dae", 4, false},
};

class ShippedModelImport : public RenderTest, public testing::WithParamInterface<ShippedModel> {};

TEST_P(ShippedModelImport, GivesOneNamedObjectPerMeshWithTheFileMaterials) {
  const std::string path = GetParam().path;
  Assimp::Importer reference;
  const aiScene* scene = reference.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs);
  ASSERT_NE(scene, nullptr);

  const int firstSerial = nextRenderedObjectSerial();
  testing::internal::CaptureStdout();
  std::vector<RenderedObject> objects = importModel(path, context);
  ReleaseObjectsOnExit release(device, objects);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ABOUT TO EXTRACT SKELETON\n"), std::string::npos);

  ASSERT_EQ(objects.size(), GetParam().objectCount);
  ASSERT_EQ(scene->mNumMeshes, GetParam().objectCount);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const RenderedObject& object = objects[i];
    EXPECT_EQ(object.name, std::to_string(firstSerial + static_cast<int>(i)) + " " + path);
    EXPECT_EQ(object.skinned, GetParam().skinned);
    EXPECT_EQ(object.mesh.skinned, GetParam().skinned);
    EXPECT_FALSE(object.isOverlay);
    EXPECT_TRUE(object.visible);
    EXPECT_EQ(object.material, glm::vec4(0.1f, 0.9f, 0.3f, 10.0f));
    EXPECT_NE(object.descriptorSet, static_cast<VkDescriptorSet>(VK_NULL_HANDLE));
    // The shipped files hold their meshes in node order, one reference each.
    const aiMesh& mesh = *scene->mMeshes[i];
    aiColor4D specular(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(aiGetMaterialColor(scene->mMaterials[mesh.mMaterialIndex], AI_MATKEY_COLOR_SPECULAR,
                                 &specular),
              AI_SUCCESS);
    EXPECT_EQ(object.specularColor, glm::vec4(specular.r, specular.g, specular.b, 1.0f));
    EXPECT_EQ(object.mesh.vertices.size(), mesh.mNumVertices);
    EXPECT_EQ(object.mesh.indexCount, 3 * mesh.mNumFaces);
    ASSERT_NE(object.nodeTree, nullptr);
    EXPECT_EQ(object.nodeTree->name, scene->mRootNode->mName.C_Str());
    // One node tree for the whole model, not a copy per object.
    EXPECT_EQ(object.nodeTree, objects.front().nodeTree);
    EXPECT_EQ(object.animations, objects.front().animations);
    if (object.skinned) {
      ASSERT_EQ(object.bones.size(), mesh.mNumBones);
      for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        EXPECT_EQ(object.boneIndexByName.at(mesh.mBones[b]->mName.C_Str()), static_cast<int>(b));
      }
    } else {
      EXPECT_EQ(object.bones.size(), 255u);
      EXPECT_EQ(object.bones.front(), nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedModelImport, testing::ValuesIn(shippedModels));

class ShippedSkinnedModelImport : public ShippedModelImport {};

// In the pose of the node transforms, skinning puts every vertex where the node that holds its
// mesh puts it: the bones' global matrices undo their offsets.
TEST_P(ShippedSkinnedModelImport, ObjectsStartInThePoseOfTheirNodeTree) {
  const std::string path = GetParam().path;
  testing::internal::CaptureStdout();
  std::vector<RenderedObject> objects = importModel(path, context);
  ReleaseObjectsOnExit release(device, objects);
  testing::internal::GetCapturedStdout();

  Assimp::Importer reference;
  const aiScene* scene = reference.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs);
  ASSERT_NE(scene, nullptr);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const RenderedObject& object = objects[i];
    const aiMesh& mesh = *scene->mMeshes[i];
    const std::vector<SkinnedVertex> skinned = skinnedVerticesOf(modelMeshOf(mesh));
    for (std::size_t v = 0; v < skinned.size(); ++v) {
      glm::mat4 skin(0.0f);
      for (int k = 0; k < 4; ++k) {
        skin += skinned[v].boneWeights[k] * object.boneMatrices[static_cast<std::size_t>(skinned[v].boneIds[k])];
      }
      const glm::vec3 posed = glm::vec3(skin * glm::vec4(skinned[v].position, 1.0f));
      // The object's model matrix is its mesh node's global transform.
      const glm::vec3 placed = glm::vec3(object.modelMatrix * glm::vec4(skinned[v].position, 1.0f));
      ASSERT_NEAR(glm::distance(posed, placed), 0.0f, 1e-3f) << "mesh " << i << " vertex " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedSkinnedModelImport,
                         testing::Values(shippedModels[0], shippedModels[1]));

class FixtureImport : public RenderTest {};

// A node with two meshes and a child with one: the two share the node's transform, the child's
// object gets parent x child. The material has no specular colour, which imports as black.
TEST_F(FixtureImport, NodeTransformsAccumulateAndMissingSpecularIsBlack) {
  const glm::mat4 parent = glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f}) *
                           glm::mat4_cast(glm::angleAxis(0.7f, glm::vec3(0.0f, 1.0f, 0.0f)));
  const glm::mat4 child = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 4.0f}) *
                          glm::scale(glm::mat4(1.0f), {2.0f, 2.0f, 2.0f});
  FixtureModel model = {};
  model.meshes = {fixtureTriangle(), fixtureTriangle({0, 0, 1}), fixtureTriangle({0, 0, 2})};
  model.root.children = {{"Parent", parent, {0, 1}, {{"Child", child, {2}, {}}}}};

  // COLLADA keeps a node's two mesh references on one node.
  const auto collada = scratchPath("tree.dae");
  writeFixtureModel(model, "collada", collada);
  testing::internal::CaptureStdout();
  std::vector<RenderedObject> objects = importModel(collada.string(), context);
  ReleaseObjectsOnExit release(device, objects);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(objects.size(), 3u);
  expectMatrixNear(objects[0].modelMatrix, parent, "first mesh of the node");
  expectMatrixNear(objects[1].modelMatrix, parent, "second mesh of the node");
  expectMatrixNear(objects[2].modelMatrix, parent * child, "mesh of the child");
  release.releaseNow();

  // The FBX writer leaves the specular colour out of a material that has none.
  const auto fbx = scratchPath("plain.fbx");
  writeFixtureModel(model, "fbxa", fbx);
  testing::internal::CaptureStdout();
  objects = importModel(fbx.string(), context);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(objects.size(), 3u);
  for (const RenderedObject& object : objects) {
    EXPECT_EQ(object.specularColor, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  expectMatrixNear(objects[2].modelMatrix, parent * child, "mesh of the child, from FBX");
  release.releaseNow();

  model.materialHasSpecular = true;
  model.specular = {0.25f, 0.5f, 0.75f};
  writeFixtureModel(model, "fbxa", fbx);
  testing::internal::CaptureStdout();
  objects = importModel(fbx.string(), context);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects[0].specularColor, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
}

// A model that fails part way leaves no buffer behind; the fixture's leak check would see one.
TEST_F(FixtureImport, BrokenMeshAfterGoodOnesLeavesNothingBehind) {
  FixtureModel model = {};
  model.meshes = {fixtureTriangle(), fixtureTriangle({0, 0, 1})};
  model.meshes[1].withNormals = false;
  model.root.meshes = {0, 1};
  const auto path = scratchPath("half.dae");
  writeFixtureModel(model, "collada", path);
  testing::internal::CaptureStdout();
  EXPECT_THROW(importModel(path.string(), context), AssetLoadError);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("has no normals"), std::string::npos) << log;
  EXPECT_EQ(log.find("VK Buffer created"), std::string::npos) << "buffers made before the check";
}

// Files the game cannot use: one error line naming the file and the reason, then AssetLoadError.
class UnusableModel : public testing::TestWithParam<UnusableAsset> {};

TEST_P(UnusableModel, IsReportedWithItsPathAndStopsTheImport) {
  const ScratchDirectory directory("kel-unusable");
  const auto path = (directory / GetParam().file).string();
  if (GetParam().content) std::ofstream(path) << *GetParam().content;

  // No GPU work may happen before the file is known to be usable, so no device is needed.
  const RenderContext noDevice = {};
  testing::internal::CaptureStdout();
  bool thrown = false;
  try {
    importModel(path, noDevice);
  } catch (const AssetLoadError& error) {
    thrown = true;
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
  }
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(thrown);
  const std::string start = "ERROR: Could not import model '" + path + "': ";
  EXPECT_EQ(log.rfind(start, 0), 0u) << log;
  EXPECT_NE(log.find(GetParam().reason, start.size()), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(" \\(in ModelImport\\.cpp at line #[0-9]+\\)\n$")))
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableModel, testing::ValuesIn(unusableModels()),
                         [](const auto& info) { return info.param.name; });

// A node tree that refers to no mesh is a model with nothing to draw, not a broken one. (Assimp
// gives a file without meshes a mesh of its skeleton; a tree that leaves the file's meshes out
// comes from formats whose meshes stand apart from their nodes.)
TEST(ModelWithoutMeshes, NodeTreeReferringToNoMeshIsNoProblem) {
  aiScene scene;
  scene.mRootNode = new aiNode("root");
  scene.mNumMeshes = 1;
  scene.mMeshes = new aiMesh*[1]{new aiMesh()};
  EXPECT_EQ(findSceneProblem(scene), "");
}

} // namespace
