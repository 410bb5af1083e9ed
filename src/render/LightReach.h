// Which of the scene's point and spot lights can reach a draw. Worked out on the CPU for every
// object each frame, so that the fragment stage shades only the lights that reach it: in the
// level, the ship and the pirate lie far beyond the point lights and behind the spot light.
// Plain maths without Vulkan.
#pragma once

#include "render/LightRecords.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <span>

// The bits of a draw's reaching lights, as its uniform block hands them to the shaders.
inline constexpr std::uint32_t firstPointLightReaches = 1u;
inline constexpr std::uint32_t secondPointLightReaches = 2u;
inline constexpr std::uint32_t spotLightReaches = 4u;
inline constexpr std::uint32_t everyLightReaches = 7u;

// A box in world space, its sides along the axes.
struct WorldBox {
  glm::vec3 min = {0.0f, 0.0f, 0.0f};
  glm::vec3 max = {0.0f, 0.0f, 0.0f};
};

// The box around a model-space box moved by `model`.
WorldBox worldBoxOf(glm::vec3 modelMin, glm::vec3 modelMax, const glm::mat4& model);

// The distance from a point light beyond which it adds less than 1/512 of a unit of light to a
// surface (strength times its brightest channel): less than half a step of an 8-bit channel.
// Infinite where the attenuation never brings it that low (no falloff, or a coefficient that is
// negative or not finite).
float pointLightRange(const PointLight& light);

// Whether any part of the box lies within the point light's range.
bool pointLightReachesBox(const PointLight& light, const WorldBox& box);

// Whether any part of the box (taken as the sphere around it) lies inside the spot light's outer
// cone, where the shaders' cone factor is above 0: outside it the light adds exactly nothing.
bool spotLightReachesBox(const SpotLight& light, const WorldBox& box);

// The reaching-light bits for the box: the first two point lights and the first spot light, the
// ones the shaders take. A light the scene does not have adds nothing and does not reach.
std::uint32_t reachingLights(std::span<const PointLight> pointLights,
                             std::span<const SpotLight> spotLights, const WorldBox& box);
