#include "Skeleton.h"

#include <stdexcept>

namespace assetgen {

// Appends a bone; its parent must already exist (an empty parent name makes a root).
int Skeleton::addBone(const std::string& name, const std::string& parentName, glm::vec3 joint) {
  const int parent = parentName.empty() ? -1 : index(parentName);
  boneList.push_back(Bone{name, parent, joint});
  return static_cast<int>(boneList.size()) - 1;
}

// The index of the bone with that name; a misspelt name is a bug in the model code.
int Skeleton::index(const std::string& name) const {
  for (size_t i = 0; i < boneList.size(); ++i) {
    if (boneList[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error("no bone named " + name);
}

// Joint minus parent joint; a root bone is offset from the model origin.
glm::vec3 Skeleton::localOffset(int bone) const {
  const Bone& b = boneList[static_cast<size_t>(bone)];
  if (b.parent < 0) return b.joint;
  return b.joint - boneList[static_cast<size_t>(b.parent)].joint;
}

// Every bone at its bind offset and unrotated.
Pose bindPose(const Skeleton& skeleton) {
  Pose pose = {};
  for (size_t i = 0; i < skeleton.bones().size(); ++i) {
    pose.translations.push_back(skeleton.localOffset(static_cast<int>(i)));
    pose.rotations.push_back(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
  return pose;
}

// Composes a turn onto the bone's current local rotation.
void turnBone(Pose& pose, const Skeleton& skeleton, const std::string& bone, glm::vec3 axis,
              float radians) {
  const size_t i = static_cast<size_t>(skeleton.index(bone));
  pose.rotations[i] = glm::normalize(pose.rotations[i] *
                                     glm::angleAxis(radians, glm::normalize(axis)));
}

// Adds an offset to the bone's local translation.
void shiftBone(Pose& pose, const Skeleton& skeleton, const std::string& bone, glm::vec3 offset) {
  pose.translations[static_cast<size_t>(skeleton.index(bone))] += offset;
}

// Keys at k / keysPerSecond seconds, including one at the very end so the loop closes.
AnimationClip sampleClip(const std::string& name, int durationSeconds, int keysPerSecond,
                         const std::function<Pose(float phase)>& poseAtPhase) {
  AnimationClip clip = {};
  clip.name = name;
  clip.durationSeconds = durationSeconds;
  const int keyCount = durationSeconds * keysPerSecond;
  for (int k = 0; k <= keyCount; ++k) {
    // Phase 1 would differ from phase 0 by rounding (sin 2pi is not 0 in float): reuse phase 0.
    const float phase = (k == keyCount) ? 0.0f : static_cast<float>(k) / static_cast<float>(keyCount);
    clip.keyTimesSeconds.push_back(static_cast<float>(k) / static_cast<float>(keysPerSecond));
    clip.keyPoses.push_back(poseAtPhase(phase));
  }
  return clip;
}

}  // namespace assetgen
