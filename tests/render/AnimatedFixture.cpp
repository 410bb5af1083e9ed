// Writing the animated fixture with Assimp's exporter.
#include "AnimatedFixture.h"

#include "ModelFixtures.h"

#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace {

// Hands the children to the parent node, which owns them from then on.
void attachChildren(aiNode* parent, const std::vector<aiNode*>& children) {
  // A leaf keeps the zero count and null array that aiNode's constructor gave it.
  if (children.empty()) return;
  parent->mNumChildren = static_cast<unsigned>(children.size());
  parent->mChildren = new aiNode*[children.size()];
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The pointer is stored without a copy, and the parent's destructor deletes it, so a node may
    // be handed to one parent only.
    parent->mChildren[i] = children[i];
    children[i]->mParent = parent;
  }
}

// The node of bone b with the nodes of its descendants below it.
aiNode* boneNode(const AnimatedFixtureModel& model, int b) {
  const FixtureBone& bone = model.bones[static_cast<std::size_t>(b)];
  auto* node = new aiNode(bone.name);
  node->mTransformation = toAssimp(glm::translate(glm::mat4(1.0f), bone.bindOffset));
  std::vector<aiNode*> children;
  // Searching the whole list at each level means bones may stand in any order, and siblings keep
  // their list order. For twoBoneArm, bone 0 finds Hand, the call for Hand finds Tip, and the call
  // for Tip finds none.
  for (std::size_t i = 0; i < model.bones.size(); ++i) {
    if (model.bones[i].parent == b) children.push_back(boneNode(model, static_cast<int>(i)));
  }
  attachChildren(node, children);
  return node;
}

// A quad of four vertices around each bone's joint, every vertex weighted 1 to that bone.
aiMesh* bodyMesh(const AnimatedFixtureModel& model) {
  auto* mesh = new aiMesh();
  mesh->mName = aiString("Body");
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  const unsigned boneCount = static_cast<unsigned>(model.bones.size());
  // Quads share no vertices, so each vertex can follow a single bone: three bones give 12 vertices
  // and 6 triangles.
  mesh->mNumVertices = 4 * boneCount;
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  mesh->mNormals = new aiVector3D[mesh->mNumVertices];
  mesh->mNumFaces = 2 * boneCount;
  mesh->mFaces = new aiFace[mesh->mNumFaces];
  mesh->mNumBones = boneCount;
  mesh->mBones = new aiBone*[boneCount];
  // Offsets from the joint, lower pair first and left before right; the face indices below rely on
  // this order.
  const glm::vec3 corners[4] = {{-0.2f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}, {-0.2f, 0.5f, 0.0f},
                                {0.2f, 0.5f, 0.0f}};
  for (unsigned b = 0; b < boneCount; ++b) {
    const glm::mat4 global = bindGlobal(model, static_cast<int>(b));
    const glm::vec3 joint = glm::vec3(global[3]);
    auto* bone = new aiBone();
    // Assimp ties a mesh bone to its node by name, so this must equal the name boneNode gives.
    bone->mName = aiString(model.bones[b].name);
    // Takes a vertex from mesh space to the bone's space. In the bind pose it cancels the bone's
    // global transform, so vertices stay put; for Tip, whose joint is at y = 3, it shifts by -3.
    bone->mOffsetMatrix = toAssimp(glm::inverse(global));
    bone->mNumWeights = 4;
    bone->mWeights = new aiVertexWeight[4];
    for (unsigned c = 0; c < 4; ++c) {
      const unsigned v = 4 * b + c;
      const glm::vec3 p = joint + corners[c];
      mesh->mVertices[v] = aiVector3D(p.x, p.y, p.z);
      mesh->mNormals[v] = aiVector3D(0.0f, 0.0f, 1.0f);
      bone->mWeights[c] = aiVertexWeight(v, 1.0f);
    }
    mesh->mBones[b] = bone;
    const unsigned base = 4 * b;
    mesh->mFaces[2 * b].mNumIndices = 3;
    // Both triangles run counter-clockwise seen from +z, in agreement with the normals. Bone 1
    // gets 4, 5, 6 and 6, 5, 7.
    mesh->mFaces[2 * b].mIndices = new unsigned[3]{base, base + 1, base + 2};
    mesh->mFaces[2 * b + 1].mNumIndices = 3;
    mesh->mFaces[2 * b + 1].mIndices = new unsigned[3]{base + 2, base + 1, base + 3};
  }
  return mesh;
}

// One animation; times stay in seconds with one tick a second, which is what the FBX writer
// understands.
aiAnimation* toAssimpAnimation(const FixtureAnimation& fixture) {
  auto* animation = new aiAnimation();
  animation->mName = aiString(fixture.name);
  animation->mTicksPerSecond = 1.0;
  animation->mDuration = fixture.durationSeconds;
  animation->mNumChannels = static_cast<unsigned>(fixture.channels.size());
  animation->mChannels = new aiNodeAnim*[fixture.channels.size()];
  for (std::size_t c = 0; c < fixture.channels.size(); ++c) {
    const FixtureChannel& source = fixture.channels[c];
    // The key times alone set the count, so angles and translations must each hold at least as
    // many entries.
    const unsigned keyCount = static_cast<unsigned>(source.keyTimesSeconds.size());
    auto* channel = new aiNodeAnim();
    channel->mNodeName = aiString(source.boneName);
    channel->mNumPositionKeys = keyCount;
    channel->mPositionKeys = new aiVectorKey[keyCount];
    channel->mNumRotationKeys = keyCount;
    channel->mRotationKeys = new aiQuatKey[keyCount];
    for (unsigned k = 0; k < keyCount; ++k) {
      const double time = source.keyTimesSeconds[k];
      const glm::vec3 t = source.translations[k];
      const glm::quat q = glm::angleAxis(source.angles[k], glm::vec3(0.0f, 0.0f, 1.0f));
      channel->mPositionKeys[k] = aiVectorKey(time, aiVector3D(t.x, t.y, t.z));
      // Assimp's constructor takes w first. A turn of 0.6 rad gives w = cos 0.3, about 0.955, and
      // z = sin 0.3, about 0.296.
      channel->mRotationKeys[k] = aiQuatKey(time, aiQuaternion(q.w, q.x, q.y, q.z));
    }
    // A single key of 1 holds the scale constant for the whole animation.
    channel->mNumScalingKeys = 1;
    channel->mScalingKeys = new aiVectorKey[1]{aiVectorKey(0.0, aiVector3D(1.0f, 1.0f, 1.0f))};
    animation->mChannels[c] = channel;
  }
  return animation;
}

} // namespace

AnimatedFixtureModel twoBoneArm() {
  AnimatedFixtureModel model = {};
  model.bones = {{"Arm", -1, {0.0f, 1.0f, 0.0f}},
                 {"Hand", 0, {0.0f, 1.0f, 0.0f}},
                 {"Tip", 1, {0.0f, 1.0f, 0.0f}}};
  FixtureAnimation swing = {};
  swing.name = "Swing";
  swing.durationSeconds = 2;
  // Channel keys replace the node's transform instead of adding to it, so the translations repeat
  // the bind offset of 1 along y.
  swing.channels = {{"Arm", {0.0f, 1.0f}, {0.0f, 0.6f}, {{0, 1, 0}, {0, 1, 0}}},
                    {"Hand", {0.0f, 1.0f}, {0.2f, -0.4f}, {{0, 1, 0}, {0, 1, 0}}}};
  FixtureAnimation lift = {};
  lift.name = "Lift";
  lift.durationSeconds = 1;
  // The height 1.5 is Arm's bind offset of 1 plus the lift of 0.5.
  lift.channels = {{"Arm", {0.0f, 1.0f}, {-0.3f, -0.3f}, {{0, 1.5f, 0}, {0, 1.5f, 0}}}};
  model.animations = {swing, lift};
  return model;
}

// Climbs from the bone to its top ancestor, multiplying each parent on the left so that it applies
// last. Tip collects three offsets and ends at y = 3. A negative index yields the identity; a
// cycle of parents would never end.
glm::mat4 bindGlobal(const AnimatedFixtureModel& model, int bone) {
  glm::mat4 global(1.0f);
  for (int b = bone; b >= 0; b = model.bones[static_cast<std::size_t>(b)].parent) {
    global = glm::translate(glm::mat4(1.0f), model.bones[static_cast<std::size_t>(b)].bindOffset) *
             global;
  }
  return global;
}

void writeAnimatedFixture(const AnimatedFixtureModel& model, const std::filesystem::path& path) {
  // The scene owns all that is attached to it below, and its destructor frees the raw allocations
  // when this function ends.
  auto scene = std::make_unique<aiScene>();
  addFixtureMaterial(*scene);

  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh*[1];
  scene->mMeshes[0] = bodyMesh(model);

  std::vector<aiNode*> topNodes;
  for (std::size_t b = 0; b < model.bones.size(); ++b) {
    // Only bones without a parent start a tree, because boneNode adds the descendants itself;
    // starting at others too would duplicate nodes.
    if (model.bones[b].parent < 0) topNodes.push_back(boneNode(model, static_cast<int>(b)));
  }
  // Body stands beside the bones with an identity transform, so its vertices, computed from global
  // joints, are already in model space.
  auto* body = new aiNode("Body");
  body->mNumMeshes = 1;
  body->mMeshes = new unsigned[1]{0};
  topNodes.push_back(body);
  scene->mRootNode = new aiNode("Root");
  attachChildren(scene->mRootNode, topNodes);

  if (!model.animations.empty()) {
    scene->mNumAnimations = static_cast<unsigned>(model.animations.size());
    scene->mAnimations = new aiAnimation*[model.animations.size()];
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
      scene->mAnimations[a] = toAssimpAnimation(model.animations[a]);
    }
  }

  exportFixtureScene(*scene, "fbxa", path);
}
