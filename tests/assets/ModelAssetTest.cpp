// The committed models, imported the way the game imports them (Assimp with Triangulate and
// FlipUVs only) and checked for what the importer, the skinning and the level rely on.
#include "AssetPaths.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned gameImportFlags = aiProcess_Triangulate | aiProcess_FlipUVs;

// An imported file; the importer owns the scene.
struct ImportedModel {
  std::unique_ptr<Assimp::Importer> importer = std::make_unique<Assimp::Importer>();
  const aiScene* scene = nullptr;
};

// Reads a committed model with the game's flags.
ImportedModel importModel(const std::string& file) {
  ImportedModel model;
  model.scene = model.importer->ReadFile(committedAsset("models/" + file), gameImportFlags);
  return model;
}

// Assimp matrices are row-major, glm's column-major.
glm::mat4 toGlm(const aiMatrix4x4& m) {
  glm::mat4 result(1.0f);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) result[column][row] = m[row][column];
  }
  return result;
}

glm::vec3 toGlm(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// Half turns: the physics rotation mapping gives every resting body and character a half turn
// about z; the level adds a scale of (1, -1, -1), a half turn about x, to the player's root node.
const glm::mat4 halfTurnAboutZ = glm::mat4(glm::vec4(-1, 0, 0, 0), glm::vec4(0, -1, 0, 0),
                                           glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
const glm::mat4 halfTurnAboutX = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0),
                                           glm::vec4(0, 0, -1, 0), glm::vec4(0, 0, 0, 1));

// Samples one key list the way the game does: the value of the first bracketing pair, else key 0.
template <typename Key, typename Value, typename Mix>
Value sampleKeys(const Key* keys, unsigned count, float ticks, Value first, Mix mix) {
  for (unsigned i = 0; i + 1 < count; ++i) {
    const auto t0 = static_cast<float>(keys[i].mTime);
    const auto t1 = static_cast<float>(keys[i + 1].mTime);
    if (t0 <= ticks && ticks <= t1) return mix(i, (ticks - t0) / (t1 - t0));
  }
  return first;
}

// World matrices of every node for an animation at a tick; without animation, the file's pose.
void poseNodes(const aiNode* node, const glm::mat4& parent, const aiAnimation* animation,
               float ticks, const glm::mat4& rootExtra, std::map<std::string, glm::mat4>& globals) {
  glm::mat4 local = toGlm(node->mTransformation);
  if (node->mParent == nullptr) local = local * rootExtra;
  for (unsigned c = 0; animation != nullptr && c < animation->mNumChannels; ++c) {
    const aiNodeAnim* ch = animation->mChannels[c];
    if (ch->mNodeName != node->mName) continue;
    const glm::vec3 position = sampleKeys(
        ch->mPositionKeys, ch->mNumPositionKeys, ticks, toGlm(ch->mPositionKeys[0].mValue),
        [&](unsigned i, float f) {
          return glm::mix(toGlm(ch->mPositionKeys[i].mValue), toGlm(ch->mPositionKeys[i + 1].mValue), f);
        });
    const auto quat = [](const aiQuaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); };
    // glm::mix is the oriented slerp that does not pick the shorter arc, as the game's does not.
    const glm::quat rotation = sampleKeys(
        ch->mRotationKeys, ch->mNumRotationKeys, ticks, quat(ch->mRotationKeys[0].mValue),
        [&](unsigned i, float f) {
          return glm::mix(quat(ch->mRotationKeys[i].mValue), quat(ch->mRotationKeys[i + 1].mValue), f);
        });
    const glm::vec3 scale = toGlm(ch->mScalingKeys[0].mValue);
    local = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) *
            glm::scale(glm::mat4(1.0f), scale);
  }
  const glm::mat4 global = parent * local;
  globals[node->mName.C_Str()] = global;
  for (unsigned i = 0; i < node->mNumChildren; ++i) {
    poseNodes(node->mChildren[i], global, animation, ticks, rootExtra, globals);
  }
}

// Every vertex of every mesh, skinned with the bones' posed matrices, then moved by model.
std::vector<glm::vec3> skinnedVertices(const aiScene* scene,
                                       const std::map<std::string, glm::mat4>& globals,
                                       const glm::mat4& model) {
  std::vector<glm::vec3> result;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    std::vector<glm::mat4> blend(mesh->mNumVertices, glm::mat4(0.0f));
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
      const aiBone* bone = mesh->mBones[b];
      const glm::mat4 skin = globals.at(bone->mName.C_Str()) * toGlm(bone->mOffsetMatrix);
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        blend[bone->mWeights[w].mVertexId] += bone->mWeights[w].mWeight * skin;
      }
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const glm::mat4 skin = mesh->mNumBones > 0 ? blend[v] : glm::mat4(1.0f);
      result.push_back(glm::vec3(model * skin * glm::vec4(toGlm(mesh->mVertices[v]), 1.0f)));
    }
  }
  return result;
}

// Every vertex of an unskinned model moved by model: the level replaces node transforms of
// such models with their game object's matrix.
std::vector<glm::vec3> staticVertices(const aiScene* scene, const glm::mat4& model) {
  return skinnedVertices(scene, {}, model);
}

struct Bounds {
  glm::vec3 low = glm::vec3(std::numeric_limits<float>::max());
  glm::vec3 high = glm::vec3(std::numeric_limits<float>::lowest());
};

Bounds boundsOf(const std::vector<glm::vec3>& points) {
  Bounds bounds;
  for (const glm::vec3& p : points) {
    bounds.low = glm::min(bounds.low, p);
    bounds.high = glm::max(bounds.high, p);
  }
  return bounds;
}

// Vertices of the meshes whose material has this name, moved by model (static models only).
std::vector<glm::vec3> verticesOfMaterial(const aiScene* scene, const std::string& material,
                                          const glm::mat4& model) {
  std::vector<glm::vec3> result;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    if (scene->mMaterials[mesh->mMaterialIndex]->GetName() != aiString(material)) continue;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      result.push_back(glm::vec3(model * glm::vec4(toGlm(mesh->mVertices[v]), 1.0f)));
    }
  }
  return result;
}

glm::vec3 meanOf(const std::vector<glm::vec3>& points) {
  glm::vec3 sum(0.0f);
  for (const glm::vec3& p : points) sum += p;
  return sum / static_cast<float>(points.size());
}

// ---------------------------------------------------------------------------------------------
// Every model

struct ModelCase {
  const char* file = "";
  bool skinned = false;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.file; }

const ModelCase everyModel[] = {{"walking_simple.fbx", true},
                                {"Piratev4.fbx", true},
                                {"sword.fbx", false},
                                {"ship.fbx", false},
                                {"bird_unrigged.dae", false}};

class AssetModel : public testing::TestWithParam<ModelCase> {};

TEST_P(AssetModel, ImportsCompleteWithTheGameFlags) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr) << model.importer->GetErrorString();
  EXPECT_EQ(model.scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE, 0u);
  EXPECT_GT(model.scene->mNumMeshes, 0u);
  ASSERT_NE(model.scene->mRootNode, nullptr);
}

TEST_P(AssetModel, MeshesAreTrianglesWithUnitNormalsFacingTheirWinding) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
    const aiMesh* mesh = model.scene->mMeshes[m];
    ASSERT_TRUE(mesh->HasNormals()) << "mesh " << m;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      ASSERT_NEAR(mesh->mNormals[v].Length(), 1.0f, 1e-3f) << "mesh " << m << " vertex " << v;
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      ASSERT_EQ(face.mNumIndices, 3u) << "mesh " << m << " face " << f;
      for (unsigned k = 0; k < 3; ++k) ASSERT_LT(face.mIndices[k], mesh->mNumVertices);
      // Flat shading: the counter-clockwise winding and the stored normals must agree.
      const glm::vec3 a = toGlm(mesh->mVertices[face.mIndices[0]]);
      const glm::vec3 b = toGlm(mesh->mVertices[face.mIndices[1]]);
      const glm::vec3 c = toGlm(mesh->mVertices[face.mIndices[2]]);
      const glm::vec3 faceNormal = glm::normalize(glm::cross(b - a, c - a));
      for (unsigned k = 0; k < 3; ++k) {
        EXPECT_GT(glm::dot(faceNormal, toGlm(mesh->mNormals[face.mIndices[k]])), 0.9f)
            << "mesh " << m << " face " << f;
      }
    }
  }
}

TEST_P(AssetModel, EveryMaterialCarriesAVisibleSpecularColour) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  ASSERT_GT(model.scene->mNumMaterials, 0u);
  for (unsigned i = 0; i < model.scene->mNumMaterials; ++i) {
    aiColor4D specular(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(aiGetMaterialColor(model.scene->mMaterials[i], "$clr.specular", 0, 0, &specular),
              AI_SUCCESS)
        << "material " << i;
    // The game shades with this colour, so black would leave the part unlit.
    EXPECT_GT(specular.r + specular.g + specular.b, 0.05f) << "material " << i;
  }
  for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
    EXPECT_LT(model.scene->mMeshes[m]->mMaterialIndex, model.scene->mNumMaterials);
  }
}

TEST_P(AssetModel, SkinnedExactlyWhenItShouldBe) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
    EXPECT_EQ(model.scene->mMeshes[m]->HasBones(), GetParam().skinned) << "mesh " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Committed, AssetModel, testing::ValuesIn(everyModel));

// ---------------------------------------------------------------------------------------------
// The two skinned humanoids

struct HumanoidCase {
  const char* file = "";
  unsigned minimumAnimations = 0;
  glm::mat4 rootExtra = glm::mat4(1.0f);  // what the level multiplies onto the root node
  float capsuleRadius = 0.0f;
  float capsuleHalfHeight = 0.0f;  // half the cylinder height plus the radius
};

void PrintTo(const HumanoidCase& c, std::ostream* out) { *out << c.file; }

const HumanoidCase humanoids[] = {{"walking_simple.fbx", 3, halfTurnAboutX, 0.5f, 1.0f},
                                  {"Piratev4.fbx", 1, glm::mat4(1.0f), 1.0f, 1.5f}};

class AssetHumanoid : public testing::TestWithParam<HumanoidCase> {};

TEST_P(AssetHumanoid, EveryBoneNamesANodeOfTheTree) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
    const aiMesh* mesh = model.scene->mMeshes[m];
    EXPECT_LE(mesh->mNumBones, 255u);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
      EXPECT_NE(model.scene->mRootNode->FindNode(mesh->mBones[b]->mName), nullptr)
          << mesh->mBones[b]->mName.C_Str();
    }
  }
}

TEST_P(AssetHumanoid, EveryVertexIsFullyWeightedByAtMostFourBones) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
    const aiMesh* mesh = model.scene->mMeshes[m];
    std::vector<float> weightSum(mesh->mNumVertices, 0.0f);
    std::vector<int> influences(mesh->mNumVertices, 0);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
      for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
        const aiVertexWeight& weight = mesh->mBones[b]->mWeights[w];
        weightSum[weight.mVertexId] += weight.mWeight;
        ++influences[weight.mVertexId];
      }
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      ASSERT_NEAR(weightSum[v], 1.0f, 1e-4f) << "mesh " << m << " vertex " << v;
      ASSERT_LE(influences[v], 4) << "mesh " << m << " vertex " << v;
    }
  }
}

TEST_P(AssetHumanoid, AnimationsDriveNodesOfTheTree) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  ASSERT_GE(model.scene->mNumAnimations, GetParam().minimumAnimations);
  for (unsigned a = 0; a < model.scene->mNumAnimations; ++a) {
    const aiAnimation* animation = model.scene->mAnimations[a];
    EXPECT_GT(animation->mDuration, 0.0) << "animation " << a;
    EXPECT_GT(animation->mTicksPerSecond, 0.0) << "animation " << a;
    ASSERT_GT(animation->mNumChannels, 0u) << "animation " << a;
    for (unsigned c = 0; c < animation->mNumChannels; ++c) {
      const aiNodeAnim* channel = animation->mChannels[c];
      EXPECT_NE(model.scene->mRootNode->FindNode(channel->mNodeName), nullptr);
      EXPECT_GT(channel->mNumPositionKeys, 0u);
      EXPECT_GT(channel->mNumRotationKeys, 0u);
      EXPECT_GT(channel->mNumScalingKeys, 0u);
    }
  }
}

// Calls `check` with every channel of every animation of the scene, the test's messages naming
// the animation and the channel.
template <typename Check>
void forEveryChannel(const aiScene* scene, Check check) {
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    const aiAnimation* animation = scene->mAnimations[a];
    for (unsigned c = 0; c < animation->mNumChannels; ++c) {
      const aiNodeAnim* channel = animation->mChannels[c];
      SCOPED_TRACE("animation " + std::to_string(a) + " channel " + channel->mNodeName.C_Str());
      check(*animation, *channel);
    }
  }
}

// The cosine of half the turn between two unit quaternions, with its sign.
float dot(const aiQuaternion& p, const aiQuaternion& q) {
  return p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
}

// The game's slerp does not pick the shorter arc: neighbouring keys on opposite hemispheres
// would swing a limb the long way round.
TEST_P(AssetHumanoid, NeighbouringRotationKeysTakeTheShortWay) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  forEveryChannel(model.scene, [](const aiAnimation&, const aiNodeAnim& channel) {
    for (unsigned k = 0; k + 1 < channel.mNumRotationKeys; ++k) {
      EXPECT_GE(dot(channel.mRotationKeys[k].mValue, channel.mRotationKeys[k + 1].mValue), 0.0f)
          << "key " << k;
    }
  });
}

// Playback wraps the time at the duration, so the last key must repeat the first.
TEST_P(AssetHumanoid, AnimationsLoopWithoutAJump) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  forEveryChannel(model.scene, [](const aiAnimation& animation, const aiNodeAnim& channel) {
    const unsigned last = channel.mNumRotationKeys - 1;
    EXPECT_NEAR(channel.mRotationKeys[last].mTime, animation.mDuration, 1e-3);
    EXPECT_NEAR(std::abs(dot(channel.mRotationKeys[0].mValue, channel.mRotationKeys[last].mValue)),
                1.0f, 1e-5f);
    const aiVector3D gap = channel.mPositionKeys[channel.mNumPositionKeys - 1].mValue -
                           channel.mPositionKeys[0].mValue;
    EXPECT_LT(gap.Length(), 1e-4f);
  });
}

// Skinned in the bind pose and placed as the level places it, the figure stands upright in its
// capsule: feet on the capsule's bottom, head near its top, nothing sticking out sideways.
TEST_P(AssetHumanoid, StandsUprightInItsCapsuleInTheLevel) {
  const ImportedModel model = importModel(GetParam().file);
  ASSERT_NE(model.scene, nullptr);
  std::map<std::string, glm::mat4> globals;
  poseNodes(model.scene->mRootNode, glm::mat4(1.0f), nullptr, 0.0f, GetParam().rootExtra, globals);
  const Bounds bounds = boundsOf(skinnedVertices(model.scene, globals, halfTurnAboutZ));
  const float half = GetParam().capsuleHalfHeight;
  EXPECT_NEAR(bounds.low.y, -half, 0.02f * half);
  EXPECT_GT(bounds.high.y, 0.9f * half);
  EXPECT_LT(bounds.high.y, 1.05f * half);
  for (const float extent : {bounds.low.x, bounds.high.x, bounds.low.z, bounds.high.z}) {
    EXPECT_LE(std::abs(extent), GetParam().capsuleRadius);
  }
}

INSTANTIATE_TEST_SUITE_P(Committed, AssetHumanoid, testing::ValuesIn(humanoids));

// ---------------------------------------------------------------------------------------------
// The player's walk (animation 2)

const char* const legBones[] = {"LeftThigh", "LeftShin", "LeftFoot",
                                "RightThigh", "RightShin", "RightFoot"};

TEST(AssetPlayerWalk, HasChannelsForEveryLegBone) {
  const ImportedModel model = importModel("walking_simple.fbx");
  ASSERT_NE(model.scene, nullptr);
  ASSERT_GE(model.scene->mNumAnimations, 3u);
  const aiAnimation* walk = model.scene->mAnimations[2];
  for (const char* bone : legBones) {
    const bool found = std::any_of(walk->mChannels, walk->mChannels + walk->mNumChannels,
                                   [&](const aiNodeAnim* ch) { return ch->mNodeName == aiString(bone); });
    EXPECT_TRUE(found) << bone;
  }
}

// The game shows the first key of animation 2 as the standing pose.
TEST(AssetPlayerWalk, FirstKeyIsTheBindPose) {
  const ImportedModel model = importModel("walking_simple.fbx");
  ASSERT_NE(model.scene, nullptr);
  ASSERT_GE(model.scene->mNumAnimations, 3u);
  const aiAnimation* walk = model.scene->mAnimations[2];
  for (unsigned c = 0; c < walk->mNumChannels; ++c) {
    const aiNodeAnim* ch = walk->mChannels[c];
    const aiNode* node = model.scene->mRootNode->FindNode(ch->mNodeName);
    ASSERT_NE(node, nullptr);
    aiVector3D scale, position;
    aiQuaternion rotation;
    node->mTransformation.Decompose(scale, rotation, position);
    SCOPED_TRACE(ch->mNodeName.C_Str());
    EXPECT_LT((ch->mPositionKeys[0].mValue - position).Length(), 1e-4f);
    EXPECT_LT((ch->mScalingKeys[0].mValue - scale).Length(), 1e-4f);
    const aiQuaternion& key = ch->mRotationKeys[0].mValue;
    EXPECT_NEAR(std::abs(key.w * rotation.w + key.x * rotation.x + key.y * rotation.y + key.z * rotation.z),
                1.0f, 1e-5f);
  }
}

// A quarter of the way through the cycle one foot is ahead, three quarters the other one.
TEST(AssetPlayerWalk, SwingsTheLegsInTurn) {
  const ImportedModel model = importModel("walking_simple.fbx");
  ASSERT_NE(model.scene, nullptr);
  ASSERT_GE(model.scene->mNumAnimations, 3u);
  const aiAnimation* walk = model.scene->mAnimations[2];
  const auto footGap = [&](double fraction) {
    std::map<std::string, glm::mat4> globals;
    poseNodes(model.scene->mRootNode, glm::mat4(1.0f), walk,
              static_cast<float>(fraction * walk->mDuration), glm::mat4(1.0f), globals);
    return globals.at("LeftFoot")[3].z - globals.at("RightFoot")[3].z;
  };
  EXPECT_NEAR(footGap(0.0), 0.0f, 1e-4f);
  EXPECT_GT(footGap(0.25), 0.3f);
  EXPECT_LT(footGap(0.75), -0.3f);
}

// ---------------------------------------------------------------------------------------------
// The static models, placed as the level places them

// The collision compound: hull box half extents (30, 0.45, 15), mast capsule up to y = 39, and
// raised boxes at both ends reaching y = 9; the model is scaled (3.6, 1.5, 1.5) and turned by the
// physics rotation mapping.
TEST(AssetShip, CoversItsCollisionShapesUprightInTheLevel) {
  const ImportedModel model = importModel("ship.fbx");
  ASSERT_NE(model.scene, nullptr);
  const glm::mat4 level = halfTurnAboutZ * glm::scale(glm::mat4(1.0f), glm::vec3(3.6f, 1.5f, 1.5f));
  const Bounds bounds = boundsOf(staticVertices(model.scene, level));
  EXPECT_LE(bounds.low.x, -33.0f);
  EXPECT_GE(bounds.high.x, 33.0f);
  EXPECT_LE(bounds.low.z, -15.0f);
  EXPECT_GE(bounds.high.z, 15.0f);
  EXPECT_GE(bounds.high.y, 39.0f);  // the mast's top is up
  EXPECT_GT(bounds.low.y, -8.0f);   // and the keel is down
  EXPECT_LT(bounds.high.x - bounds.low.x, 100.0f);

  const Bounds decks = boundsOf(verticesOfMaterial(model.scene, "DeckWood", level));
  EXPECT_NEAR(decks.high.y, 9.0f, 0.2f);  // castle decks on the raised boxes
}

TEST(AssetShip, HasSeveralMaterials) {
  const ImportedModel model = importModel("ship.fbx");
  ASSERT_NE(model.scene, nullptr);
  EXPECT_GE(model.scene->mNumMaterials, 3u);
}

// The flight box has half extents (3, 0.5, 1); the blade runs along +x.
TEST(AssetSword, FillsItsFlightBoxAlongX) {
  const ImportedModel model = importModel("sword.fbx");
  ASSERT_NE(model.scene, nullptr);
  const Bounds bounds = boundsOf(staticVertices(model.scene, glm::mat4(1.0f)));
  EXPECT_GT(bounds.high.x - bounds.low.x, 5.5f);
  EXPECT_LE(bounds.high.x, 3.0f + 1e-4f);
  EXPECT_GE(bounds.low.x, -3.0f - 1e-4f);
  EXPECT_LE(std::max(-bounds.low.y, bounds.high.y), 0.5f);
  EXPECT_LE(std::max(-bounds.low.z, bounds.high.z), 1.0f);
  const glm::vec3 blade = meanOf(verticesOfMaterial(model.scene, "Steel", glm::mat4(1.0f)));
  EXPECT_GT(blade.x, 0.0f);
}

// The level turns the bird with Euler angles (pi, 0, 0); its wings must then be above its body.
TEST(AssetBird, IsSmallAndUprightInTheLevel) {
  const ImportedModel model = importModel("bird_unrigged.dae");
  ASSERT_NE(model.scene, nullptr);
  const Bounds bounds = boundsOf(staticVertices(model.scene, halfTurnAboutX));
  EXPECT_LT(glm::length(bounds.high - bounds.low), 3.0f);
  const float wings = meanOf(verticesOfMaterial(model.scene, "Wings", halfTurnAboutX)).y;
  const float body = meanOf(verticesOfMaterial(model.scene, "Feathers", halfTurnAboutX)).y;
  EXPECT_GT(wings, body);
}

}  // namespace
