// Light reach against world boxes.
#include "render/LightReach.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A light's strength below which it counts as not reaching, per unit of its brightest channel.
constexpr float faintestStrength = 1.0f / 512.0f;

// The spot light's cone is tested with this much slack, for the rounding of both sides.
constexpr float coneSlack = 1e-4f;

// The largest channel of a light's colour, by size: a level may give a light a negative colour,
// which takes light away as strongly.
float brightestChannel(glm::vec3 colour) {
  const glm::vec3 size = glm::abs(colour);
  return std::max(size.r, std::max(size.g, size.b));
}

} // namespace

WorldBox worldBoxOf(glm::vec3 modelMin, glm::vec3 modelMax, const glm::mat4& model) {
  WorldBox box = {glm::vec3(std::numeric_limits<float>::infinity()),
                  glm::vec3(-std::numeric_limits<float>::infinity())};
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 point = {(corner & 1) != 0 ? modelMax.x : modelMin.x,
                             (corner & 2) != 0 ? modelMax.y : modelMin.y,
                             (corner & 4) != 0 ? modelMax.z : modelMin.z};
    const glm::vec3 moved = glm::vec3(model * glm::vec4(point, 1.0f));
    box.min = glm::min(box.min, moved);
    box.max = glm::max(box.max, moved);
  }
  return box;
}

float pointLightRange(const PointLight& light) {
  constexpr float unlimited = std::numeric_limits<float>::infinity();
  const float a = light.attenuation.x, b = light.attenuation.y, c = light.attenuation.z;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a < 0.0f || b < 0.0f ||
      c < 0.0f) {
    return unlimited;
  }
  // The shaders' strength is 1 / (a + b d + c d^2): it falls below the faintest strength per
  // unit of colour where the denominator passes `limit`.
  const float limit = brightestChannel(light.color) / faintestStrength;
  if (!std::isfinite(limit)) return unlimited;
  if (a >= limit) return 0.0f;
  if (c > 0.0f) return (-b + std::sqrt(b * b + 4.0f * c * (limit - a))) / (2.0f * c);
  if (b > 0.0f) return (limit - a) / b;
  return unlimited;
}

bool pointLightReachesBox(const PointLight& light, const WorldBox& box) {
  if (brightestChannel(light.color) == 0.0f) return false;
  const float range = pointLightRange(light);
  if (std::isinf(range)) return true;
  const glm::vec3 nearest = glm::clamp(light.position, box.min, box.max);
  return !(glm::length(nearest - light.position) > range); // a position not finite reaches
}

bool spotLightReachesBox(const SpotLight& light, const WorldBox& box) {
  if (brightestChannel(light.color) == 0.0f) return false;
  const float axisLength = glm::length(light.direction);
  if (!(axisLength > 0.0f) || !std::isfinite(axisLength) || !std::isfinite(light.cosOuter)) {
    return true;
  }
  const glm::vec3 centre = (box.min + box.max) * 0.5f;
  const float radius = glm::length(box.max - box.min) * 0.5f;
  const glm::vec3 toCentre = centre - light.position;
  const float distance = glm::length(toCentre);
  if (!(distance > radius)) return true; // the light is inside the sphere (or nothing is finite)
  // The smallest angle between the axis and a point of the sphere, against the outer cone.
  const float cosine = std::clamp(glm::dot(toCentre, light.direction) / (distance * axisLength),
                                  -1.0f, 1.0f);
  const float nearestAngle = std::max(0.0f, std::acos(cosine) - std::asin(radius / distance));
  return std::cos(nearestAngle) > light.cosOuter - coneSlack;
}

std::uint32_t reachingLights(std::span<const PointLight> pointLights,
                             std::span<const SpotLight> spotLights, const WorldBox& box) {
  std::uint32_t reaching = 0;
  if (pointLights.size() > 0 && pointLightReachesBox(pointLights[0], box)) reaching |= firstPointLightReaches;
  if (pointLights.size() > 1 && pointLightReachesBox(pointLights[1], box)) reaching |= secondPointLightReaches;
  if (!spotLights.empty() && spotLightReachesBox(spotLights[0], box)) reaching |= spotLightReaches;
  return reaching;
}
