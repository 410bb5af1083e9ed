// A small animated, skinned model written by the tests through Assimp's FBX writer: a chain of
// bones along +y, a mesh whose vertices each follow one bone, and animations that turn the
// bones about z. The test knows every matrix it wrote, so it can compute the expected pose
// without the game's code.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <string>
#include <vector>

// One bone of the chain: a node under its parent (or under the root), placed by a translation.
struct FixtureBone {
  std::string name;
  int parent = -1;                       // index into the bone list, -1: child of the root
  glm::vec3 bindOffset = {0.0f, 0.0f, 0.0f}; // the node's translation relative to its parent
};

// The keys of one animated bone: turns about z (radians) and translations, at key times in
// seconds. A bone of the chain without a channel keeps its node transform.
struct FixtureChannel {
  std::string boneName;
  std::vector<float> keyTimesSeconds;
  std::vector<float> angles;            // about +z, one per key time
  std::vector<glm::vec3> translations;  // one per key time
};

struct FixtureAnimation {
  std::string name;
  int durationSeconds = 1; // the FBX writer keeps whole seconds only
  std::vector<FixtureChannel> channels;
};

struct AnimatedFixtureModel {
  std::vector<FixtureBone> bones;
  std::vector<FixtureAnimation> animations;
};

// Three bones in a chain, "Arm" (at y = 1), "Hand" (1 above it) and "Tip" (1 above that; never
// animated), named in alphabetical order because Assimp's FBX reader returns bones sorted by name.
// Animations: "Swing" (2 s; keys at 0, 1 s: Arm turns 0 -> 0.6 rad, Hand 0.2 -> -0.4 rad, and
// nothing at 2 s, so times after 1 s lie after the last key) and "Lift" (1 s; Arm raised by 0.5
// and turned -0.3 rad at both its keys).
AnimatedFixtureModel twoBoneArm();

// A bone's global bind transform: the product of its chain's translations.
glm::mat4 bindGlobal(const AnimatedFixtureModel& model, int bone);

// Writes the model as ASCII FBX: the bone nodes, a node "Body" with one mesh of a quad per bone
// (each vertex weighted 1 to its bone, offsets the inverse bind globals), and the animations.
// Fails the test on an exporter error.
void writeAnimatedFixture(const AnimatedFixtureModel& model, const std::filesystem::path& path);
