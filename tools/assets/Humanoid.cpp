#include "Humanoid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace assetgen {

namespace {

constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
const glm::vec3 pitchAxis = {1.0f, 0.0f, 0.0f};  // positive turns swing a hanging limb backwards
const glm::vec3 yawAxis = {0.0f, 1.0f, 0.0f};
const glm::vec3 rollAxis = {0.0f, 0.0f, 1.0f};   // positive turns swing a hanging limb towards +x

// Eased 0 → 1 as x goes from edge0 to edge1.
float smoothStep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Pitches of thigh, shin and foot of one leg.
struct LegAngles {
  float thigh = 0.0f;
  float shin = 0.0f;
  float foot = 0.0f;
};

// The leg's pitches at gait phase phi (radians); phi = 0 is the leg passing under the body on
// its way forward, and all three are zero there, so the cycle starts in the bind pose.
LegAngles legAngles(float phi, const WalkStyle& style) {
  LegAngles angles = {};
  angles.thigh = -style.thighSwing * std::sin(phi);
  // The knee bends only while the leg comes forward from behind; it is straight when it lands.
  const bool swingingForward = std::cos(phi) > 0.0f;
  angles.shin = swingingForward ? style.kneeBend * std::max(0.0f, -std::sin(2.0f * phi)) : 0.0f;
  // The foot turns back most of the way, so it stays nearly flat.
  angles.foot = -0.8f * (angles.thigh + angles.shin);
  return angles;
}

}  // namespace

// Flips the x coordinate.
glm::vec3 mirrored(glm::vec3 leftSidePoint) {
  return {-leftSidePoint.x, leftSidePoint.y, leftSidePoint.z};
}

// Bone names follow the figure's own left and right.
Skeleton makeHumanoidSkeleton(const HumanoidJoints& joints) {
  Skeleton skeleton;
  skeleton.addBone("Hips", "", joints.hips);
  skeleton.addBone("Spine", "Hips", joints.spine);
  skeleton.addBone("Chest", "Spine", joints.chest);
  skeleton.addBone("Neck", "Chest", joints.neck);
  skeleton.addBone("Head", "Neck", joints.head);
  for (const char* side : {"Left", "Right"}) {
    const bool left = std::string(side) == "Left";
    const auto place = [left](glm::vec3 p) { return left ? p : mirrored(p); };
    const std::string s = side;
    skeleton.addBone(s + "UpperArm", "Chest", place(joints.shoulder));
    skeleton.addBone(s + "Forearm", s + "UpperArm", place(joints.elbow));
    skeleton.addBone(s + "Hand", s + "Forearm", place(joints.wrist));
    skeleton.addBone(s + "Thigh", "Hips", place(joints.hip));
    skeleton.addBone(s + "Shin", s + "Thigh", place(joints.knee));
    skeleton.addBone(s + "Foot", s + "Shin", place(joints.ankle));
  }
  return skeleton;
}

// The left leg leads at phase 0 and the right leg half a cycle later; arms swing against the legs.
AnimationClip makeWalkClip(const Skeleton& skeleton, const std::string& name,
                           const WalkStyle& style) {
  constexpr int keysPerSecond = 8;
  return sampleClip(name, 1, keysPerSecond, [&](float phase) {
    const float theta = twoPi * phase;
    const float stride = std::sin(theta);  // +1: left leg forward, -1: right leg forward
    Pose pose = bindPose(skeleton);

    const LegAngles left = legAngles(theta, style);
    const LegAngles right = legAngles(theta + std::numbers::pi_v<float>, style);
    turnBone(pose, skeleton, "LeftThigh", pitchAxis, left.thigh);
    turnBone(pose, skeleton, "LeftShin", pitchAxis, left.shin);
    turnBone(pose, skeleton, "LeftFoot", pitchAxis, left.foot);
    turnBone(pose, skeleton, "RightThigh", pitchAxis, right.thigh);
    turnBone(pose, skeleton, "RightShin", pitchAxis, right.shin);
    turnBone(pose, skeleton, "RightFoot", pitchAxis, right.foot);

    turnBone(pose, skeleton, "LeftUpperArm", pitchAxis, style.armSwing * stride);
    turnBone(pose, skeleton, "RightUpperArm", pitchAxis, -style.armSwing * stride);
    turnBone(pose, skeleton, "LeftForearm", pitchAxis, -style.elbowBend * std::max(0.0f, -stride));
    turnBone(pose, skeleton, "RightForearm", pitchAxis, -style.elbowBend * std::max(0.0f, stride));

    shiftBone(pose, skeleton, "Hips", {0.0f, -style.hipDip * stride * stride, 0.0f});
    turnBone(pose, skeleton, "Hips", yawAxis, -style.hipTwist * stride);
    turnBone(pose, skeleton, "Hips", rollAxis, style.hipRoll * stride);
    turnBone(pose, skeleton, "Spine", rollAxis, -style.hipRoll * stride);
    turnBone(pose, skeleton, "Chest", yawAxis, 1.6f * style.hipTwist * stride);
    turnBone(pose, skeleton, "Neck", yawAxis, -0.6f * style.hipTwist * stride);
    return pose;
  });
}

// Slow enough that eight keys a second follow it smoothly.
AnimationClip makeIdleClip(const Skeleton& skeleton, const std::string& name) {
  constexpr int keysPerSecond = 8;
  return sampleClip(name, 2, keysPerSecond, [&](float phase) {
    const float theta = twoPi * phase;
    const float breath = 0.5f * (1.0f - std::cos(theta));
    Pose pose = bindPose(skeleton);
    turnBone(pose, skeleton, "Chest", pitchAxis, -0.05f * breath);
    turnBone(pose, skeleton, "Spine", pitchAxis, 0.02f * breath);
    turnBone(pose, skeleton, "Neck", yawAxis, 0.3f * std::sin(theta));
    turnBone(pose, skeleton, "Head", pitchAxis, 0.06f * std::sin(2.0f * theta));
    turnBone(pose, skeleton, "LeftUpperArm", rollAxis, 0.08f * breath);
    turnBone(pose, skeleton, "RightUpperArm", rollAxis, -0.08f * breath);
    shiftBone(pose, skeleton, "Hips", {0.0f, -0.01f * breath, 0.0f});
    return pose;
  });
}

// The arm rises sideways to about 110 degrees: every bone stays below a 120-degree turn, where
// quaternions read back from the file's Euler angles keep a positive w and so interpolate the
// short way.
AnimationClip makeWaveClip(const Skeleton& skeleton, const std::string& name) {
  constexpr int keysPerSecond = 12;
  return sampleClip(name, 2, keysPerSecond, [&](float phase) {
    const float raised = smoothStep(0.0f, 0.2f, phase) * (1.0f - smoothStep(0.8f, 1.0f, phase));
    const float waving = phase > 0.2f && phase < 0.8f
                             ? std::sin(twoPi * 2.0f * (phase - 0.2f) / 0.6f)
                             : 0.0f;
    Pose pose = bindPose(skeleton);
    turnBone(pose, skeleton, "RightUpperArm", rollAxis, -1.9f * raised);
    turnBone(pose, skeleton, "RightUpperArm", pitchAxis, -0.3f * raised);
    turnBone(pose, skeleton, "RightForearm", rollAxis, -(0.5f + 0.35f * waving) * raised);
    turnBone(pose, skeleton, "Chest", yawAxis, -0.1f * raised);
    turnBone(pose, skeleton, "Head", rollAxis, -0.12f * raised);
    return pose;
  });
}

}  // namespace assetgen
