// Animation without a GPU: the load log and the duration rule on scenes built in memory, the
// tick clock, key sampling and rotation interpolation on key lists, channels with missing keys,
// and posing a skinned object read from a real fixture file through Assimp (bones, animations
// and node tree as the importer takes them), with its guards; and the walk-animation index.
#include "AnimatedFixture.h"
#include "ScratchDirectory.h"

#include "render/Animation.h"
#include "render/AssetFailure.h"
#include "render/ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace {

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4f) << what << " element [" << c << "][" << r << "]";
    }
  }
}

glm::mat4 turnAboutZ(float radians) {
  return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0.0f, 0.0f, 1.0f));
}

glm::mat4 translation(glm::vec3 offset) { return glm::translate(glm::mat4(1.0f), offset); }

// ---- Loading ---------------------------------------------------------------------------------

// An in-memory scene holding only animations with the given timing, one channel each.
std::unique_ptr<aiScene> sceneWithAnimations(const std::vector<std::pair<double, double>>& timings) {
  auto scene = std::make_unique<aiScene>();
  scene->mNumAnimations = static_cast<unsigned>(timings.size());
  scene->mAnimations = new aiAnimation*[timings.size()];
  for (std::size_t a = 0; a < timings.size(); ++a) {
    auto* animation = new aiAnimation();
    animation->mTicksPerSecond = timings[a].first;
    animation->mDuration = timings[a].second;
    animation->mNumChannels = 2;
    animation->mChannels = new aiNodeAnim*[2];
    for (unsigned c = 0; c < 2; ++c) {
      auto* channel = new aiNodeAnim();
      channel->mNodeName = aiString(c == 0 ? "Second" : "First"); // not in name order
      channel->mNumPositionKeys = 2;
      channel->mPositionKeys = new aiVectorKey[2]{aiVectorKey(0.0, aiVector3D(1, 2, 3)),
                                                  aiVectorKey(2.5, aiVector3D(4, 5, 6))};
      channel->mNumRotationKeys = 1;
      channel->mRotationKeys = new aiQuatKey[1]{aiQuatKey(1.25, aiQuaternion(0.5f, 0.5f, -0.5f, 0.5f))};
      channel->mNumScalingKeys = 3;
      channel->mScalingKeys = new aiVectorKey[3]{aiVectorKey(0.0, aiVector3D(1, 1, 1)),
                                                 aiVectorKey(1.0, aiVector3D(2, 2, 2)),
                                                 aiVectorKey(7.0, aiVector3D(3, 3, 3))};
      animation->mChannels[c] = channel;
    }
    scene->mAnimations[a] = animation;
  }
  return scene;
}

struct LoadCase {
  const char* name = "";
  double ticksPerSecond = 0.0;
  double duration = 0.0;
  const char* logLine = "";
  float loadedDuration = 0.0f;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const LoadCase loadCases[] = {
    {"WholeNumbers", 30.0, 24.0, "ANIMATION #0 DURATION IS 24.000000 TPS: 30\n", 24.0f},
    {"ZeroDurationLoadsAsOne", 24.0, 0.0, "ANIMATION #0 DURATION IS 0.000000 TPS: 24\n", 1.0f},
    {"FractionsKeepTheirDigits", 24.5, 12.345678, "ANIMATION #0 DURATION IS 12.345678 TPS: 24.5\n",
     12.345678f},
    {"DefaultFloatFormat", 1.0 / 3.0, 3.0, "ANIMATION #0 DURATION IS 3.000000 TPS: 0.333333\n", 3.0f},
};

class LoadAnimations : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadAnimations, LogsDurationAndTicksThenReplacesAZeroDuration) {
  const auto scene = sceneWithAnimations({{GetParam().ticksPerSecond, GetParam().duration}});
  testing::internal::CaptureStdout();
  const std::vector<Animation> animations = loadAnimations(modelDataOf(*scene).animations);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, std::string("HAS ANIMATIONS, LOADING\n") + GetParam().logLine);
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(animations[0].ticksPerSecond, static_cast<float>(GetParam().ticksPerSecond));
  EXPECT_EQ(animations[0].duration, GetParam().loadedDuration);
}

INSTANTIATE_TEST_SUITE_P(Timings, LoadAnimations, testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadAnimationsChannels, KeepFileOrderNamesKeysAndFloatTimes) {
  const auto scene = sceneWithAnimations({{30.0, 24.0}, {24.0, 48.0}});
  testing::internal::CaptureStdout();
  const std::vector<Animation> animations = loadAnimations(modelDataOf(*scene).animations);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "HAS ANIMATIONS, LOADING\n"
                 "ANIMATION #0 DURATION IS 24.000000 TPS: 30\n"
                 "ANIMATION #1 DURATION IS 48.000000 TPS: 24\n");
  ASSERT_EQ(animations.size(), 2u);
  for (const Animation& animation : animations) {
    ASSERT_EQ(animation.channels.size(), 2u);
    EXPECT_EQ(animation.channels[0].nodeName, "Second");
    EXPECT_EQ(animation.channels[1].nodeName, "First");
    EXPECT_EQ(animation.channelIndexByName.at("Second"), 0);
    EXPECT_EQ(animation.channelIndexByName.at("First"), 1);
    const AnimationChannel& channel = animation.channels[1];
    ASSERT_EQ(channel.positionKeys.size(), 2u);
    EXPECT_EQ(channel.positionKeys[1].value, glm::vec3(4, 5, 6));
    EXPECT_EQ(channel.positionKeys[1].time, 2.5f);
    ASSERT_EQ(channel.rotationKeys.size(), 1u);
    // Assimp's quaternion is (w, x, y, z); the components must not be shifted round.
    EXPECT_EQ(channel.rotationKeys[0].value.w, 0.5f);
    EXPECT_EQ(channel.rotationKeys[0].value.y, -0.5f);
    EXPECT_EQ(channel.rotationKeys[0].time, 1.25f);
    ASSERT_EQ(channel.scaleKeys.size(), 3u);
    EXPECT_EQ(channel.scaleKeys[2].value, glm::vec3(3, 3, 3));
    EXPECT_EQ(channel.scaleKeys[2].time, 7.0f);
  }
}

TEST(LoadAnimationsChannels, SceneWithoutAnimationsLogsNothingAndGivesNone) {
  const aiScene scene;
  testing::internal::CaptureStdout();
  const std::vector<Animation> animations = loadAnimations(modelDataOf(scene).animations);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(animations.empty());
}

// ---- The tick clock --------------------------------------------------------------------------

struct TicksCase {
  float ticksPerSecond = 0.0f;
  float duration = 0.0f;
  double elapsedSeconds = 0.0;
  float ticks = 0.0f;
};

class AnimationClock : public testing::TestWithParam<TicksCase> {};

// Elapsed seconds reach the pose narrowed to float, as the loop hands them over.
TEST_P(AnimationClock, TicksAreSecondsTimesRateModuloDuration) {
  Animation animation = {};
  animation.ticksPerSecond = GetParam().ticksPerSecond;
  animation.duration = GetParam().duration;
  EXPECT_FLOAT_EQ(animationTicks(animation, static_cast<float>(GetParam().elapsedSeconds)),
                  GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Table, AnimationClock,
                         testing::Values(TicksCase{30, 24, 1.0, 6.0f},   // 30 ticks
                                         TicksCase{30, 24, 1.8, 6.0f},   // 54 mod 24
                                         TicksCase{30, 24, 0.0, 0.0f},
                                         TicksCase{30, 24, 0.8, 0.0f},   // exactly one loop
                                         TicksCase{24, 48, 2.25, 6.0f},  // 54 mod 48
                                         TicksCase{24, 1, 0.5, 0.0f}));  // 12 mod 1

// ---- Key sampling ----------------------------------------------------------------------------

std::vector<AnimationKey<glm::vec3>> vectorKeys(const std::vector<std::pair<float, glm::vec3>>& keys) {
  std::vector<AnimationKey<glm::vec3>> result;
  for (const auto& [time, value] : keys) result.push_back({value, time});
  return result;
}

struct SamplingCase {
  const char* name = "";
  std::vector<std::pair<float, glm::vec3>> keys;
  float ticks = 0.0f;
  glm::vec3 expected = {0.0f, 0.0f, 0.0f};
};

void PrintTo(const SamplingCase& c, std::ostream* out) { *out << c.name; }

const glm::vec3 keyA = {0, 0, 0}, keyB = {10, 20, -40}, keyC = {0, 100, 0};

const SamplingCase samplingCases[] = {
    {"AfterTheLastKeyGivesKeyZero", {{0, keyA + 1.0f}, {10, keyB}}, 15.0f, keyA + 1.0f},
    {"BeforeTheFirstKeyGivesKeyZero", {{2, keyB}, {10, keyC}}, 1.0f, keyB},
    {"SingleKeyAtAnyTime", {{4, keyB}}, 9.0f, keyB},
    {"OnTheFirstKey", {{0, keyA}, {10, keyB}}, 0.0f, keyA},
    {"HalfWay", {{0, keyA}, {10, keyB}}, 5.0f, (keyA + keyB) * 0.5f},
    {"QuarterWayInTheSecondPair", {{0, keyA}, {10, keyB}, {30, keyC}}, 15.0f, keyB + (keyC - keyB) * 0.25f},
    {"OnAKeySharedByTwoPairsTakesTheFirstPair", {{0, keyA}, {10, keyB}, {30, keyC}}, 10.0f, keyB},
    {"TwoKeysAtOneTimeGiveTheFirstNotANan", {{3, keyB}, {3, keyC}, {8, keyA}}, 3.0f, keyB},
};

class KeySampling : public testing::TestWithParam<SamplingCase> {};

TEST_P(KeySampling, InterpolatesInsideTheKeysAndTakesKeyZeroOutside) {
  const glm::vec3 sampled = sampleVectorKeys(vectorKeys(GetParam().keys), GetParam().ticks);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sampled[i], GetParam().expected[i]) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, KeySampling, testing::ValuesIn(samplingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RotationSampling, UsesTheSameRuleAsPositions) {
  const glm::quat start = glm::angleAxis(0.2f, glm::vec3(0, 0, 1));
  const glm::quat end = glm::angleAxis(1.0f, glm::vec3(0, 0, 1));
  const std::vector<AnimationKey<glm::quat>> keys = {{start, 0.0f}, {end, 8.0f}};
  const glm::quat afterLast = sampleRotationKeys(keys, 9.0f);
  EXPECT_EQ(afterLast, start);
  const glm::quat quarter = sampleRotationKeys(keys, 2.0f);
  const glm::quat expected = glm::angleAxis(0.4f, glm::vec3(0, 0, 1));
  EXPECT_NEAR(glm::dot(quarter, expected), 1.0f, 1e-6f);
}

// ---- Rotation interpolation ------------------------------------------------------------------

// The expected result is computed from angles, not with the formula under test: turning about
// one axis, the spherical path between the quaternions for angles a and b (as given, signs
// included) is the turn by a + f (b - a) about that axis.
struct ArcCase {
  const char* name = "";
  float angleFrom = 0.0f;
  float angleTo = 0.0f;
  bool negateTo = false; // q(b) replaced by -q(b): the same rotation, the other arc
  float factor = 0.0f;
  float expectedAngle = 0.0f;
};

void PrintTo(const ArcCase& c, std::ostream* out) { *out << c.name; }

constexpr float pi = 3.14159265f;

const ArcCase arcCases[] = {
    {"QuarterOfAShortArc", 0.0f, 1.0f, false, 0.25f, 0.25f},
    {"EndsAreTheKeys", 0.3f, 1.1f, false, 1.0f, 1.1f},
    // 0 to 300 degrees: the shorter way would go back 60 degrees; half way is 150 degrees.
    {"LongArcIsNotShortened", 0.0f, 300.0f * pi / 180.0f, false, 0.5f, 150.0f * pi / 180.0f},
    // -q(60 degrees) is q(60 - 360 degrees): the turn from 0 goes the long way round, back
    // 300 degrees, and half way is -150 degrees; the shorter way would give +30.
    {"NegatedKeyIsNotTurnedRound", 0.0f, 60.0f * pi / 180.0f, true, 0.5f, -150.0f * pi / 180.0f},
};

class RotationInterpolation : public testing::TestWithParam<ArcCase> {};

TEST_P(RotationInterpolation, FollowsTheArcBetweenTheQuaternionsAsGiven) {
  const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, 2.0f, 2.0f));
  const glm::quat from = glm::angleAxis(GetParam().angleFrom, axis);
  glm::quat to = glm::angleAxis(GetParam().angleTo, axis);
  if (GetParam().negateTo) to = -to;
  const glm::quat result = interpolateRotation(from, to, GetParam().factor);
  const glm::quat expected = glm::angleAxis(GetParam().expectedAngle, axis);
  // Compared as quaternions, not as rotations: the sign tells which arc was taken.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(result[i], expected[i], 1e-5f) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, RotationInterpolation, testing::ValuesIn(arcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RotationInterpolationEdges, NearlyEqualRotationsBlendComponentByComponent) {
  const glm::quat from(1.0f, 0.0f, 0.0f, 0.0f);
  // A turn so small that the cosine of the angle between them rounds to 1 in float.
  const glm::quat to = glm::angleAxis(1e-4f, glm::vec3(0.0f, 1.0f, 0.0f));
  ASSERT_GT(glm::dot(from, to), 1.0f - std::numeric_limits<float>::epsilon());
  const glm::quat result = interpolateRotation(from, to, 0.5f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(result[i], from[i] + 0.5f * (to[i] - from[i])) << "component " << i;
    EXPECT_TRUE(std::isfinite(result[i]));
  }
}

// q and -q are one rotation, and there is no arc to follow: every factor gives that rotation,
// never a division by sin(0) or a blend through the zero quaternion.
TEST(RotationInterpolationEdges, OppositeQuaternionsKeepTheirOneRotation) {
  const glm::quat q = glm::angleAxis(0.8f, glm::normalize(glm::vec3(0.0f, 1.0f, 1.0f)));
  const glm::mat4 rotation = glm::mat4_cast(q);
  for (float factor : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    const glm::quat result = interpolateRotation(q, -q, factor);
    expectMatrixNear(glm::mat4_cast(result), rotation, "factor " + std::to_string(factor));
  }
}

// ---- Channels with missing keys --------------------------------------------------------------

// The node's own transform: a translation, a turn about z and a uniform scale.
const glm::mat4 nodeOwn = translation({1.0f, 2.0f, 3.0f}) * turnAboutZ(0.5f) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));

// The same node mirrored in x.
const glm::mat4 nodeMirrored = translation({1.0f, 2.0f, 3.0f}) * turnAboutZ(0.5f) *
                               glm::scale(glm::mat4(1.0f), glm::vec3(-2.0f, 2.0f, 2.0f));

struct PartialChannelCase {
  const char* name = "";
  bool positions = false;
  bool rotations = false;
  bool scales = false;
  glm::mat4 expected = glm::mat4(1.0f);
  glm::mat4 node = nodeOwn;
};

void PrintTo(const PartialChannelCase& c, std::ostream* out) { *out << c.name; }

// The keys, where present: position (5, 0, 0), a turn of 1.2 about z, scale 3.
const PartialChannelCase partialChannelCases[] = {
    {"NoKeysAtAllKeepTheNodeTransform", false, false, false, nodeOwn},
    {"AllKeys", true, true, true,
     translation({5, 0, 0}) * turnAboutZ(1.2f) * glm::scale(glm::mat4(1.0f), glm::vec3(3.0f))},
    {"OnlyRotationKeys", false, true, false,
     translation({1, 2, 3}) * turnAboutZ(1.2f) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))},
    {"NoScaleKeys", true, true, false,
     translation({5, 0, 0}) * turnAboutZ(1.2f) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))},
    {"OnlyPositionKeys", true, false, false,
     translation({5, 0, 0}) * turnAboutZ(0.5f) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))},
    {"MirroredNodeKeepsItsMirror", true, false, false,
     translation({5, 0, 0}) * turnAboutZ(0.5f) * glm::scale(glm::mat4(1.0f), glm::vec3(-2.0f, 2.0f, 2.0f)),
     nodeMirrored},
};

class PartialChannel : public testing::TestWithParam<PartialChannelCase> {};

TEST_P(PartialChannel, EmptyKeyListsTakeTheirPartFromTheNode) {
  AnimationChannel channel = {};
  if (GetParam().positions) channel.positionKeys = {{{5.0f, 0.0f, 0.0f}, 0.0f}};
  if (GetParam().rotations) channel.rotationKeys = {{glm::angleAxis(1.2f, glm::vec3(0, 0, 1)), 0.0f}};
  if (GetParam().scales) channel.scaleKeys = {{glm::vec3(3.0f), 0.0f}};
  expectMatrixNear(channelTransform(channel, GetParam().node, 4.0f), GetParam().expected, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, PartialChannel, testing::ValuesIn(partialChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Posing a fixture read through Assimp ----------------------------------------------------

// The arm's expected local transforms in "Swing" at `seconds`, from the keys the fixture wrote:
// 24 ticks a second on re-import, keys at ticks 0 and 24, duration 48 ticks.
struct ArmPose {
  float armAngle = 0.0f;
  float handAngle = 0.0f;
};

ArmPose swingAt(float seconds) {
  const float ticks = std::fmod(seconds * 24.0f, 48.0f);
  if (ticks > 24.0f) return {0.0f, 0.2f}; // after the last key: key 0
  const float f = ticks / 24.0f;
  return {0.6f * f, 0.2f + (-0.4f - 0.2f) * f};
}

// final = global x offset for each bone, all matrices built from the fixture's own numbers.
// `armLocal` and `handLocal` are the two animated nodes; Tip keeps its file transform.
std::map<std::string, glm::mat4> expectedFinals(const AnimatedFixtureModel& model,
                                                const glm::mat4& armLocal, const glm::mat4& handLocal) {
  const glm::mat4 arm = armLocal;
  const glm::mat4 hand = arm * handLocal;
  const glm::mat4 tip = hand * translation(model.bones[2].bindOffset);
  return {{"Arm", arm * glm::inverse(bindGlobal(model, 0))},
          {"Hand", hand * glm::inverse(bindGlobal(model, 1))},
          {"Tip", tip * glm::inverse(bindGlobal(model, 2))}};
}

// A skinned object made the way the importer makes one, without its GPU half.
class FixturePose : public testing::Test {
protected:
  // Writes the model, reads it back with the game's flags and builds the object from mesh 0.
  void load(const AnimatedFixtureModel& model) {
    const auto path = directory / "arm.fbx";
    writeAnimatedFixture(model, path);
    scene = importer.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_FlipUVs);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const ModelData data = modelDataOf(*scene);
    registerBones(object, data.meshes[0]);
    testing::internal::CaptureStdout();
    animations = std::make_shared<std::vector<Animation>>(loadAnimations(data.animations));
    loadLog = testing::internal::GetCapturedStdout();
    nodeTree = std::make_shared<SkeletonNode>(nodeTreeOf(data));
    object.animations = animations;
    object.nodeTree = nodeTree;
    object.rootTransformation = nodeTree->transformation;
  }

  void expectFinals(const std::map<std::string, glm::mat4>& expected, const std::string& what) {
    for (const auto& [bone, matrix] : expected) {
      const int slot = object.boneIndexByName.at(bone);
      expectMatrixNear(object.bones[static_cast<std::size_t>(slot)]->final, matrix, what + " " + bone);
      expectMatrixNear(object.boneMatrices[static_cast<std::size_t>(slot)], matrix, what + " slot of " + bone);
    }
  }

  const ScratchDirectory directory{"kel-pose"};
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
  RenderedObject object = {};
  // The object's shared animations and node tree, which a test may change.
  std::shared_ptr<std::vector<Animation>> animations;
  std::shared_ptr<SkeletonNode> nodeTree;
  std::string loadLog;
};

TEST_F(FixturePose, FbxReadsBackAtTwentyFourTicksASecond) {
  load(twoBoneArm());
  EXPECT_EQ(loadLog, "HAS ANIMATIONS, LOADING\n"
                     "ANIMATION #0 DURATION IS 48.000000 TPS: 24\n"
                     "ANIMATION #1 DURATION IS 24.000000 TPS: 24\n");
}

// Times inside the keys, on a key, after the last key (key 0, not an extrapolation), and one
// loop later.
TEST_F(FixturePose, EachBoneGetsGlobalTimesOffsetAndTipKeepsItsFileTransform) {
  const AnimatedFixtureModel model = twoBoneArm();
  load(model);
  for (float seconds : {0.0f, 0.5f, 1.0f, 1.5f, 2.25f}) {
    poseObject(object, seconds, 0);
    const ArmPose pose = swingAt(seconds);
    expectFinals(expectedFinals(model, translation({0, 1, 0}) * turnAboutZ(pose.armAngle),
                                translation({0, 1, 0}) * turnAboutZ(pose.handAngle)),
                 "at " + std::to_string(seconds) + " s");
  }
}

struct IndexCase {
  const char* name = "";
  int requested = 0;      // the third argument of poseObject
  int objectIndex = 0;    // the object's animationIndex
  int expectedAnimation = 0;
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

const IndexCase indexCases[] = {
    {"ExplicitFirst", 0, 1, 0},
    {"ExplicitSecond", 1, 0, 1},
    {"NegativeTakesTheObjectsIndex", -1, 1, 1},
    {"BeyondTheListIsClampedToTheLast", 7, 0, 1},
    {"ObjectsIndexBeyondTheListIsClamped", -1, 2, 1},
    {"NegativeObjectIndexIsClampedToTheFirst", -1, -3, 0},
};

class FixtureIndex : public FixturePose, public testing::WithParamInterface<IndexCase> {};

TEST_P(FixtureIndex, SelectsTheAnimationClampedIntoTheList) {
  const AnimatedFixtureModel model = twoBoneArm();
  load(model);
  object.animationIndex = GetParam().objectIndex;
  poseObject(object, 0.5f, GetParam().requested);
  EXPECT_EQ(object.animationIndex, GetParam().objectIndex) << "posing must not change the index";
  if (GetParam().expectedAnimation == 0) {
    const ArmPose pose = swingAt(0.5f);
    expectFinals(expectedFinals(model, translation({0, 1, 0}) * turnAboutZ(pose.armAngle),
                                translation({0, 1, 0}) * turnAboutZ(pose.handAngle)),
                 "Swing");
  } else {
    // Lift moves only the arm; the hand keeps its file transform.
    expectFinals(expectedFinals(model, translation({0, 1.5f, 0}) * turnAboutZ(-0.3f), translation({0, 1, 0})),
                 "Lift");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FixtureIndex, testing::ValuesIn(indexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without animations the node transforms give the pose: the bind pose, every final the identity.
TEST_F(FixturePose, ModelWithoutAnimationsKeepsItsNodeTransformPose) {
  AnimatedFixtureModel model = twoBoneArm();
  model.animations.clear();
  load(model);
  EXPECT_EQ(loadLog, "");
  ASSERT_TRUE(animations->empty());
  for (int index : {-1, 0, 2}) {
    object.boneMatrices.assign(maxBones, glm::mat4(0.0f));
    poseObject(object, 0.75f, index);
    expectFinals(expectedFinals(model, translation({0, 1, 0}), translation({0, 1, 0})),
                 "index " + std::to_string(index));
  }
}

// A channel that lost all its keys leaves its node where the file put it; one that lost only
// its rotation keys keeps the node's (unrotated) orientation but follows its position keys.
TEST_F(FixturePose, ChannelWithEmptyKeyListsKeepsTheNodesOwnTransform) {
  const AnimatedFixtureModel model = twoBoneArm();
  load(model);
  Animation& swing = (*animations)[0];
  AnimationChannel& arm = swing.channels[static_cast<std::size_t>(swing.channelIndexByName.at("Arm"))];
  AnimationChannel& hand = swing.channels[static_cast<std::size_t>(swing.channelIndexByName.at("Hand"))];
  arm.positionKeys.clear();
  arm.rotationKeys.clear();
  arm.scaleKeys.clear();
  hand.rotationKeys.clear();
  hand.positionKeys = {{{0.0f, 2.0f, 0.0f}, 0.0f}};
  poseObject(object, 0.5f, 0);
  expectFinals(expectedFinals(model, translation({0, 1, 0}), translation({0, 2, 0})), "emptied");
}

TEST_F(FixturePose, BoneWithoutANodeKeepsItsLastFinalAndSpareSlotsAreUntouched) {
  const AnimatedFixtureModel model = twoBoneArm();
  load(model);
  // The tree below "Hand" removed: Tip's final stays what it was, and the slots after the bones
  // are never touched.
  SkeletonNode& armNode = nodeTree->children[0];
  ASSERT_EQ(armNode.name, "Arm");
  armNode.children[0].children.clear();
  const int tip = object.boneIndexByName.at("Tip");
  object.bones[static_cast<std::size_t>(tip)]->final = glm::mat4(5.0f);
  object.boneMatrices[3] = glm::mat4(7.0f);
  poseObject(object, 0.0f, 0);
  EXPECT_EQ(object.boneMatrices[static_cast<std::size_t>(tip)], glm::mat4(5.0f));
  EXPECT_EQ(object.boneMatrices[3], glm::mat4(7.0f));
}

TEST(PoseWithoutBones, LeavesTheObjectUnchanged) {
  RenderedObject object = {};
  object.animations = std::make_shared<const std::vector<Animation>>(1);
  object.boneMatrices[0] = glm::mat4(3.0f);
  poseObject(object, 1.0f, 0);
  EXPECT_EQ(object.boneMatrices[0], glm::mat4(3.0f));
  EXPECT_EQ(object.bones.front(), nullptr);
}

// The bone block at binding 4 has 255 slots; a mesh with more bones is refused before any slot
// is written.
TEST(RegisterBones, MoreThan255BonesIsRefused) {
  for (unsigned count : {255u, 256u}) {
    ModelMesh mesh;
    mesh.name = "Crowd";
    mesh.bones.resize(count);
    for (unsigned b = 0; b < count; ++b) mesh.bones[b].name = "bone" + std::to_string(b);
    RenderedObject object = {};
    if (count <= maxBones) {
      registerBones(object, mesh);
      EXPECT_EQ(object.bones.size(), count);
      EXPECT_TRUE(object.skinned);
    } else {
      EXPECT_THROW(registerBones(object, mesh), AssetLoadError);
      EXPECT_FALSE(object.skinned);
      EXPECT_EQ(object.boneMatrices.size(), maxBones);
    }
  }
}

// ---- The walk-animation index ----------------------------------------------------------------

TEST(WalkAnimation, ForwardOrBackwardWalksAndNothingStands) {
  struct Case {
    int forwardAxis;
    int expected;
  };
  for (const Case c : {Case{-1, 2}, Case{1, 2}, Case{0, -3}}) {
    RenderedObject first = {}, second = {}, other = {};
    first.animationIndex = 7;
    second.animationIndex = -3;
    other.animationIndex = 1;
    selectWalkAnimation({&first, &second}, c.forwardAxis);
    EXPECT_EQ(first.animationIndex, c.expected) << "axis " << c.forwardAxis;
    EXPECT_EQ(second.animationIndex, c.expected) << "axis " << c.forwardAxis;
    EXPECT_EQ(other.animationIndex, 1) << "not a player object";
  }
}

} // namespace
