// The light records the shaders read (std140: the GPU reads them as they are laid out here), and
// the lights a level starts with. Plain data without Vulkan: the level describes its lights with
// them, the renderer uploads them (Lights.h).
#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <vector>

struct DirLight {
  glm::vec3 color = {0.0f, 0.0f, 0.0f};
  float padding0 = 0.0f;
  glm::vec3 direction = {0.0f, -1.0f, 0.0f}; // the way the light travels, not normalised
  float padding1 = 0.0f;
};
static_assert(sizeof(DirLight) == 32);
static_assert(offsetof(DirLight, color) == 0);
static_assert(offsetof(DirLight, direction) == 16);

struct PointLight {
  glm::vec3 color = {0.0f, 0.0f, 0.0f};
  float padding0 = 0.0f;
  glm::vec3 position = {0.0f, 0.0f, 0.0f}; // world space
  float padding1 = 0.0f;
  glm::vec3 attenuation = {1.0f, 0.0f, 0.0f}; // constant, linear, quadratic
  float padding2 = 0.0f;
};
static_assert(sizeof(PointLight) == 48);
static_assert(offsetof(PointLight, color) == 0);
static_assert(offsetof(PointLight, position) == 16);
static_assert(offsetof(PointLight, attenuation) == 32);

struct SpotLight {
  glm::vec3 color = {0.0f, 0.0f, 0.0f};
  float padding0 = 0.0f;
  glm::vec3 position = {0.0f, 0.0f, 0.0f};
  float padding1 = 0.0f;
  glm::vec3 direction = {0.0f, 0.0f, -1.0f};
  float cosOuter = 1.0f; // cosine of the outer cone angle
  float cosInner = 1.0f; // cosine of the inner cone angle
  float padding2[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SpotLight) == 64);
static_assert(offsetof(SpotLight, color) == 0);
static_assert(offsetof(SpotLight, position) == 16);
static_assert(offsetof(SpotLight, direction) == 32);
static_assert(offsetof(SpotLight, cosOuter) == 44);
static_assert(offsetof(SpotLight, cosInner) == 48);

// The lights a level starts with, as the shaders take them.
struct LightValues {
  std::vector<DirLight> directional;
  std::vector<PointLight> point;
  std::vector<SpotLight> spot;
};
