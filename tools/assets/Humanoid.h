#pragma once

#include "Skeleton.h"

#include <glm/glm.hpp>

namespace assetgen {

// Joints of a figure in its bind pose: standing, arms hanging, facing +z with its left side
// towards +x. Only the left limbs are given; the right ones are their mirror images.
struct HumanoidJoints {
  glm::vec3 hips = {};
  glm::vec3 spine = {};
  glm::vec3 chest = {};
  glm::vec3 neck = {};
  glm::vec3 head = {};
  glm::vec3 shoulder = {};
  glm::vec3 elbow = {};
  glm::vec3 wrist = {};
  glm::vec3 hip = {};
  glm::vec3 knee = {};
  glm::vec3 ankle = {};
};

// The point on the figure's right side that matches a left-side point.
glm::vec3 mirrored(glm::vec3 leftSidePoint);

// Hips → Spine → Chest → Neck → Head, arms from the chest, legs from the hips (17 bones).
Skeleton makeHumanoidSkeleton(const HumanoidJoints& joints);

// How a figure walks; angles in radians, lengths in model units.
struct WalkStyle {
  float thighSwing = 0.0f;
  float kneeBend = 0.0f;
  float armSwing = 0.0f;
  float elbowBend = 0.0f;
  float hipDip = 0.0f;    // how far the hips sink while the legs are apart
  float hipRoll = 0.0f;   // side-to-side tilt of the pelvis, taken back by the spine
  float hipTwist = 0.0f;  // turn of the pelvis towards the forward leg, countered by the chest
};

// A one-second loop of two steps; it starts from the bind pose with the legs passing each other.
AnimationClip makeWalkClip(const Skeleton& skeleton, const std::string& name,
                           const WalkStyle& style);
// Two seconds of breathing and looking around, starting and ending in the bind pose.
AnimationClip makeIdleClip(const Skeleton& skeleton, const std::string& name);
// Two seconds: the right arm rises, waves twice and comes down again.
AnimationClip makeWaveClip(const Skeleton& skeleton, const std::string& name);

}  // namespace assetgen
