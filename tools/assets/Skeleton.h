#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <functional>
#include <string>
#include <vector>

namespace assetgen {

// A joint of the skeleton. In the bind pose every bone is unrotated, so its local transform is
// only the offset from its parent's joint.
struct Bone {
  std::string name = {};
  int parent = -1;
  glm::vec3 joint = {0.0f, 0.0f, 0.0f};  // position in model space, bind pose
};

// Bones in parent-before-child order; an index is also the bone id used by ModelBuilder.
class Skeleton {
public:
  int addBone(const std::string& name, const std::string& parentName, glm::vec3 joint);
  int index(const std::string& name) const;
  const std::vector<Bone>& bones() const { return boneList; }
  bool empty() const { return boneList.empty(); }
  // The bind-pose translation of a bone relative to its parent's joint.
  glm::vec3 localOffset(int bone) const;

private:
  std::vector<Bone> boneList = {};
};

// Local transforms of every bone, in skeleton order.
struct Pose {
  std::vector<glm::vec3> translations = {};
  std::vector<glm::quat> rotations = {};
};

// The skeleton's bind pose; pose functions start from it and change a few bones.
Pose bindPose(const Skeleton& skeleton);
// Turns a bone about an axis of its own (bind-pose) frame, after any turn it already has.
void turnBone(Pose& pose, const Skeleton& skeleton, const std::string& bone, glm::vec3 axis,
              float radians);
// Moves a bone's joint, in its parent's frame.
void shiftBone(Pose& pose, const Skeleton& skeleton, const std::string& bone, glm::vec3 offset);

// A looping clip sampled at evenly spaced keys; key 0 and the last key share the phase 0.
struct AnimationClip {
  std::string name = {};
  int durationSeconds = 1;  // the file format keeps only whole seconds
  std::vector<float> keyTimesSeconds = {};
  std::vector<Pose> keyPoses = {};
};

// Samples poseAtPhase (phase 0..1 over the clip) at keysPerSecond keys a second.
AnimationClip sampleClip(const std::string& name, int durationSeconds, int keysPerSecond,
                         const std::function<Pose(float phase)>& poseAtPhase);

}  // namespace assetgen
