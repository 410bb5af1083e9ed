// Loading animations, sampling their keys, posing skinned objects and the per-frame pass.
#include "render/Animation.h"

#include "log/LogSink.h"

#include <assimp/anim.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

// The keys of one Assimp key array, times narrowed to float, in file order.
std::vector<AnimationKey<glm::vec3>> vectorKeysOf(const aiVectorKey* keys, unsigned count) {
  if (keys == nullptr) return {};
  std::vector<AnimationKey<glm::vec3>> result(count);
  for (unsigned k = 0; k < count; ++k) {
    result[k].value = {keys[k].mValue.x, keys[k].mValue.y, keys[k].mValue.z};
    result[k].time = static_cast<float>(keys[k].mTime);
  }
  return result;
}

// The same for rotation keys; Assimp's quaternion is (w, x, y, z).
std::vector<AnimationKey<glm::quat>> rotationKeysOf(const aiQuatKey* keys, unsigned count) {
  if (keys == nullptr) return {};
  std::vector<AnimationKey<glm::quat>> result(count);
  for (unsigned k = 0; k < count; ++k) {
    const aiQuaternion& q = keys[k].mValue;
    result[k].value = glm::quat(q.w, q.x, q.y, q.z);
    result[k].time = static_cast<float>(keys[k].mTime);
  }
  return result;
}

// The first i with keys[i].time <= ticks <= keys[i + 1].time and the factor between the two, or
// -1 when no pair of keys encloses ticks.
template <typename Value>
int enclosingKeyPair(const std::vector<AnimationKey<Value>>& keys, float ticks, float& factor) {
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const float start = keys[i].time;
    const float end = keys[i + 1].time;
    if (start <= ticks && ticks <= end) {
      // Two keys at the same time enclose only that time: the first of them holds there.
      factor = end > start ? (ticks - start) / (end - start) : 0.0f;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Splits an affine transform without shear into translation, rotation and scale; a mirroring
// transform gets a negative x scale.
void splitTransform(const glm::mat4& transform, glm::vec3& position, glm::quat& rotation,
                    glm::vec3& scale) {
  position = glm::vec3(transform[3]);
  glm::mat3 axes(transform);
  scale = {glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2])};
  if (glm::determinant(axes) < 0.0f) scale.x = -scale.x;
  for (int axis = 0; axis < 3; ++axis) {
    if (scale[axis] != 0.0f) axes[axis] /= scale[axis];
  }
  rotation = glm::quat_cast(axes);
}

// The animation a pose uses, or null when the object has none.
const Animation* chosenAnimation(const RenderedObject& object, int animationIndex) {
  if (object.animations == nullptr || object.animations->empty()) return nullptr;
  const std::vector<Animation>& animations = *object.animations;
  const int requested = animationIndex < 0 ? object.animationIndex : animationIndex;
  const int last = static_cast<int>(animations.size()) - 1;
  return &animations[static_cast<std::size_t>(std::clamp(requested, 0, last))];
}

} // namespace

Animation animationOf(const aiAnimation& source) {
  Animation animation = {};
  for (unsigned c = 0; source.mChannels != nullptr && c < source.mNumChannels; ++c) {
    AnimationChannel channel = {};
    if (const aiNodeAnim* channelSource = source.mChannels[c]; channelSource != nullptr) {
      const aiNodeAnim& keys = *channelSource;
      channel.nodeName = keys.mNodeName.C_Str();
      channel.positionKeys = vectorKeysOf(keys.mPositionKeys, keys.mNumPositionKeys);
      channel.rotationKeys = rotationKeysOf(keys.mRotationKeys, keys.mNumRotationKeys);
      channel.scaleKeys = vectorKeysOf(keys.mScalingKeys, keys.mNumScalingKeys);
    }
    animation.channelIndexByName[channel.nodeName] = static_cast<int>(c);
    animation.channels.push_back(std::move(channel));
  }
  animation.ticksPerSecond = static_cast<float>(source.mTicksPerSecond);
  animation.duration = static_cast<float>(source.mDuration);
  return animation;
}

std::vector<Animation> loadAnimations(std::vector<Animation> animations) {
  if (animations.empty()) return animations;
  logSink() << "HAS ANIMATIONS, LOADING\n";
  for (std::size_t j = 0; j < animations.size(); ++j) {
    Animation& animation = animations[j];
    // Built apart so that the fixed notation does not stick to the console stream.
    std::ostringstream line;
    line << "ANIMATION #" << j << " DURATION IS " << std::fixed << std::setprecision(6)
         << animation.duration << std::defaultfloat << " TPS: " << animation.ticksPerSecond
         << "\n";
    logSink() << line.str();

    if (animation.duration == 0.0f) animation.duration = 1.0f;
  }
  return animations;
}

float animationTicks(const Animation& animation, float seconds) {
  return std::fmod(seconds * animation.ticksPerSecond, animation.duration);
}

glm::vec3 sampleVectorKeys(const std::vector<AnimationKey<glm::vec3>>& keys, float ticks) {
  float factor = 0.0f;
  const int i = enclosingKeyPair(keys, ticks, factor);
  if (i < 0) return keys.front().value;
  const glm::vec3& from = keys[static_cast<std::size_t>(i)].value;
  const glm::vec3& to = keys[static_cast<std::size_t>(i) + 1].value;
  return from + (to - from) * factor;
}

glm::quat sampleRotationKeys(const std::vector<AnimationKey<glm::quat>>& keys, float ticks) {
  float factor = 0.0f;
  const int i = enclosingKeyPair(keys, ticks, factor);
  if (i < 0) return keys.front().value;
  return interpolateRotation(keys[static_cast<std::size_t>(i)].value,
                             keys[static_cast<std::size_t>(i) + 1].value, factor);
}

glm::quat interpolateRotation(const glm::quat& q0, const glm::quat& q1, float factor) {
  const float epsilon = std::numeric_limits<float>::epsilon();
  const float cosine = glm::dot(q0, q1);
  if (cosine > 1.0f - epsilon) {
    // sin(theta) is about 0 here: the spherical formula would divide by it.
    return glm::quat(q0.w + (q1.w - q0.w) * factor, q0.x + (q1.x - q0.x) * factor,
                     q0.y + (q1.y - q0.y) * factor, q0.z + (q1.z - q0.z) * factor);
  }
  if (cosine < -1.0f + epsilon) {
    // q1 = -q0 is the same rotation, but the arc between them is a full turn about no axis in
    // particular; sin(theta) is about 0 again, and a linear blend would pass through zero.
    return factor < 0.5f ? q0 : q1;
  }
  const float theta = std::acos(cosine);
  const float sinTheta = std::sin(theta);
  const float weight0 = std::sin((1.0f - factor) * theta) / sinTheta;
  const float weight1 = std::sin(factor * theta) / sinTheta;
  return glm::quat(weight0 * q0.w + weight1 * q1.w, weight0 * q0.x + weight1 * q1.x,
                   weight0 * q0.y + weight1 * q1.y, weight0 * q0.z + weight1 * q1.z);
}

glm::mat4 channelTransform(const AnimationChannel& channel, const glm::mat4& nodeTransform,
                           float ticks) {
  const bool hasPosition = !channel.positionKeys.empty();
  const bool hasRotation = !channel.rotationKeys.empty();
  const bool hasScale = !channel.scaleKeys.empty();
  if (!hasPosition && !hasRotation && !hasScale) return nodeTransform;

  glm::vec3 position(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  glm::vec3 scale(1.0f);
  if (!hasPosition || !hasRotation || !hasScale) {
    // The missing parts come from the node's own transform.
    splitTransform(nodeTransform, position, rotation, scale);
  }
  if (hasPosition) position = sampleVectorKeys(channel.positionKeys, ticks);
  if (hasRotation) rotation = sampleRotationKeys(channel.rotationKeys, ticks);
  if (hasScale) scale = sampleVectorKeys(channel.scaleKeys, ticks);
  return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

void poseObject(RenderedObject& object, float seconds, int animationIndex) {
  const Animation* animation = chosenAnimation(object, animationIndex);
  if (animation == nullptr) {
    poseFromNodeTree(object);
    return;
  }
  const float ticks = animationTicks(*animation, seconds);
  poseSkeleton(object, [animation, ticks](const SkeletonNode& node, const glm::mat4& nodeTransform) {
    const auto channel = animation->channelIndexByName.find(node.name);
    if (channel == animation->channelIndexByName.end()) return nodeTransform;
    return channelTransform(animation->channels[static_cast<std::size_t>(channel->second)],
                            nodeTransform, ticks);
  });
}

void animateFrame(const std::vector<RenderedObject*>& allObjects, int frameCounter,
                  double elapsedSeconds, const RenderContext& context) {
  if (frameCounter % framesPerPose != 0) return;
  for (RenderedObject* object : allObjects) {
    if (object == nullptr || !object->skinned) continue;
    if (object->animationIndex == standingAnimationIndex) {
      object->animationIndex = walkAnimationIndex;
      poseObject(*object, 0.0f, -1);
    } else {
      poseObject(*object, static_cast<float>(elapsedSeconds), -1);
    }
    // An object whose bone buffer the scene set-up has not made yet keeps its pose on the CPU.
    if (object->boneUpload.buffer == VK_NULL_HANDLE) continue;
    object->boneUpload.items = object->boneMatrices;
    uploadUniformArray(context, object->boneUpload);
  }
}

void selectWalkAnimation(const std::vector<SceneObject*>& playerObjects, int forwardAxis) {
  const int index = forwardAxis != 0 ? walkAnimationIndex : standingAnimationIndex;
  for (SceneObject* object : playerObjects) {
    if (object != nullptr) object->animationIndex = index;
  }
}
