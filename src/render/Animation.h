// Skeletal animation: the animations read from a model, the pose an animation gives a skinned
// object at a point in time, and the main loop's two animation steps (the posing pass every
// fourth frame with its upload to binding 4, and the player's walk-animation index).
#pragma once

#include "render/RenderedObject.h"
#include "render/Skeleton.h"
#include "vulkan/RenderContext.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <vector>

struct aiAnimation;

// The player's walk; also the animation whose first key is the standing pose.
inline constexpr int walkAnimationIndex = 2;
// The index the loop gives the player's objects while no forward/backward key is held: the next
// posing frame shows the first key of the walk and sets the index back to walkAnimationIndex.
inline constexpr int standingAnimationIndex = -3;
// Skinned objects are posed on every frame whose counter is a multiple of this.
inline constexpr int framesPerPose = 4;

// One of the importer's animations in the plain form: keys in file order, times narrowed to float,
// the duration as the file gives it.
Animation animationOf(const aiAnimation& source);

// A model's animations as the game uses them, with their load log ("HAS ANIMATIONS, LOADING" and
// one "ANIMATION #j DURATION IS ... TPS: ..." line each); a duration of 0 becomes 1.0 after its
// line.
std::vector<Animation> loadAnimations(std::vector<Animation> animations);

// The animation time in ticks at `seconds`: fmod(seconds x ticksPerSecond, duration), in single
// precision like the rest of the pose.
float animationTicks(const Animation& animation, float seconds);

// A key list sampled at `ticks`: interpolated between the first pair of keys that encloses it,
// else (before the first key, after the last, or a single key) the first key's value. The list
// must not be empty.
glm::vec3 sampleVectorKeys(const std::vector<AnimationKey<glm::vec3>>& keys, float ticks);
glm::quat sampleRotationKeys(const std::vector<AnimationKey<glm::quat>>& keys, float ticks);

// Spherical interpolation from q0 (factor 0) to q1 (factor 1) along the arc the two quaternions
// span, without turning q1 round to take the shorter way. Nearly equal rotations are
// interpolated component by component; exactly opposite quaternions (the same rotation) give q0
// for factors below one half and q1 from there on.
glm::quat interpolateRotation(const glm::quat& q0, const glm::quat& q1, float factor);

// The node's local transform under a channel at `ticks`: translate x rotate x scale of the sampled
// keys. A key list that is empty takes its part from the node's own transform, so a channel
// without any keys leaves the node as the file placed it.
glm::mat4 channelTransform(const AnimationChannel& channel, const glm::mat4& nodeTransform,
                           float ticks);

// Poses a skinned object: walks its rootNode, taking each node's transform from the animation's
// channel where it has one, sets every bone's final matrix to global x offset and copies them
// into boneMatrices. A negative index selects the object's animationIndex; an index beyond the
// list is clamped into it. Objects without bones are left unchanged; objects without animations
// get the pose of their node transforms.
void poseObject(RenderedObject& object, float seconds, int animationIndex);

// The loop's animation pass, called once per frame after the timing step and before the frame
// counter is incremented: on frames whose counter is a multiple of framesPerPose, every skinned
// object is posed at elapsedSeconds with its animationIndex (an object at standingAnimationIndex
// gets walkAnimationIndex and is posed at time 0), and its 255 bone matrices are uploaded into
// its bone buffer at binding 4. Other frames do nothing.
void animateFrame(const std::vector<RenderedObject*>& allObjects, int frameCounter,
                  double elapsedSeconds, const RenderContext& context);

// The loop's walk-animation step: every object of the player gets walkAnimationIndex while the
// forward/backward axis is not 0, else standingAnimationIndex. The sideways axis does not count.
void selectWalkAnimation(const std::vector<SceneObject*>& playerObjects, int forwardAxis);
