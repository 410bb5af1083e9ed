// Which point and spot lights can reach a box: the cut-offs against the shaders' own formulas.
#include "render/LightReach.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The strength the cel shader gives a point light at a distance.
float shaderStrength(glm::vec3 attenuation, float distance) {
  return 1.0f / std::max(attenuation.x + (attenuation.y + attenuation.z * distance) * distance, 1e-4f);
}

PointLight pointLight(glm::vec3 colour, glm::vec3 attenuation) {
  PointLight light = {};
  light.color = colour;
  light.attenuation = attenuation;
  return light;
}

// A cube centred on `centre`, `half` from the centre to each side (a unit cube by default).
WorldBox boxAround(glm::vec3 centre, float half = 0.5f) {
  return {centre - glm::vec3(half), centre + glm::vec3(half)};
}

} // namespace

// At its range a point light gives 1/512 of a unit of light per unit of its brightest channel
// (the level's lights: about 37 world units); where the falloff never gets there, or the
// coefficients are not what a falloff is, it reaches everywhere.
TEST(LightReach, PointLightRangeIsWhereItFallsBelowTheFaintestStrength) {
  const struct {
    const char* name;
    glm::vec3 colour;
    glm::vec3 attenuation;
    bool unlimited;
  } cases[] = {
      {"the level's", {0.3f, 0.3f, 0.3f}, {1.0f, 0.4f, 0.1f}, false},
      {"linear only", {1.0f, 0.5f, 0.0f}, {1.0f, 2.0f, 0.0f}, false},
      {"quadratic only", {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, false},
      {"constant only", {0.3f, 0.3f, 0.3f}, {1.0f, 0.0f, 0.0f}, true},
      {"negative linear", {0.3f, 0.3f, 0.3f}, {1.0f, -0.1f, 0.1f}, true},
      {"not a number", {0.3f, 0.3f, 0.3f}, {1.0f, std::nanf(""), 0.1f}, true},
  };
  for (const auto& c : cases) {
    const PointLight light = pointLight(c.colour, c.attenuation);
    const float range = pointLightRange(light);
    if (c.unlimited) {
      EXPECT_TRUE(std::isinf(range)) << c.name << ": " << range;
      continue;
    }
    const float brightest = std::max(c.colour.r, std::max(c.colour.g, c.colour.b));
    EXPECT_NEAR(brightest * shaderStrength(c.attenuation, range), 1.0f / 512.0f, 1e-6f) << c.name;
  }
  EXPECT_NEAR(pointLightRange(pointLight({0.3f, 0.3f, 0.3f}, {1.0f, 0.4f, 0.1f})), 37.1f, 0.1f);
  // So bright a constant term alone keeps it below the faintest strength: it reaches only boxes
  // around it.
  const PointLight dim = pointLight({0.001f, 0.001f, 0.001f}, {1.0f, 0.4f, 0.1f});
  EXPECT_EQ(pointLightRange(dim), 0.0f);
  EXPECT_TRUE(pointLightReachesBox(dim, boxAround({0.0f, 0.0f, 0.0f})));
  EXPECT_FALSE(pointLightReachesBox(dim, boxAround({2.0f, 0.0f, 0.0f})));
}

// A box reaches the light with its nearest point, not its centre; a dark light reaches nothing.
TEST(LightReach, PointLightReachesBoxesWithinItsRangeByTheirNearestPoint) {
  const PointLight light = pointLight({0.3f, 0.3f, 0.3f}, {1.0f, 0.4f, 0.1f});
  const float range = pointLightRange(light);
  EXPECT_TRUE(pointLightReachesBox(light, boxAround({range - 1.0f, 0.0f, 0.0f})));
  EXPECT_TRUE(pointLightReachesBox(light, boxAround({range + 0.4f, 0.0f, 0.0f})));
  EXPECT_FALSE(pointLightReachesBox(light, boxAround({range + 0.6f, 0.0f, 0.0f})));
  EXPECT_FALSE(pointLightReachesBox(light, {{range + 1.0f, -1.0f, -1.0f}, {range + 50.0f, 1.0f, 1.0f}}));
  EXPECT_TRUE(pointLightReachesBox(light, {{-100.0f, -1.0f, -1.0f}, {100.0f, 1.0f, 1.0f}}));
  EXPECT_FALSE(pointLightReachesBox(pointLight({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}),
                                    boxAround({0.0f, 0.0f, 0.0f})));
  const PointLight taking = pointLight({0.0f, -0.3f, 0.0f}, {1.0f, 0.4f, 0.1f});
  EXPECT_EQ(pointLightRange(taking), range);
  EXPECT_TRUE(pointLightReachesBox(taking, boxAround({range - 1.0f, 0.0f, 0.0f})));
}

// The level's spot light at (0, 0, 5) shines along -z within 0.4 radians: a box reaches it when
// any part of the sphere around it lies inside that cone, or around the light itself.
TEST(LightReach, SpotLightReachesBoxesTouchingItsOuterCone) {
  SpotLight spot = {};
  spot.color = {0.5f, 0.5f, 0.5f};
  spot.position = {0.0f, 0.0f, 5.0f};
  spot.direction = {0.0f, 0.0f, -1.0f};
  spot.cosOuter = std::cos(0.4f);
  spot.cosInner = std::cos(0.35f);
  const float edge = 10.0f * std::tan(0.4f); // the cone's radius 10 units ahead
  const struct {
    const char* name;
    WorldBox box;
    bool reaches;
  } cases[] = {
      {"on the axis ahead", boxAround({0.0f, 0.0f, -5.0f}), true},
      {"just inside the edge", boxAround({edge - 0.5f, 0.0f, -5.0f}, 0.1f), true},
      {"overlapping the edge", boxAround({edge + 0.5f, 0.0f, -5.0f}, 0.75f), true},
      {"beside the cone", boxAround({edge + 2.0f, 0.0f, -5.0f}, 0.5f), false},
      {"behind the light (the ship)", boxAround({2.0f, -2.0f, 45.0f}, 5.0f), false},
      {"around the light", boxAround({0.0f, 0.0f, 6.0f}, 2.0f), true},
  };
  for (const auto& c : cases) EXPECT_EQ(spotLightReachesBox(spot, c.box), c.reaches) << c.name;

  SpotLight axisless = spot;
  axisless.direction = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(spotLightReachesBox(axisless, boxAround({0.0f, 0.0f, 45.0f})));
  SpotLight dark = spot;
  dark.color = {0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(spotLightReachesBox(dark, boxAround({0.0f, 0.0f, -5.0f})));
  // A negative colour takes light away: it reaches as far as its size says.
  SpotLight taking = spot;
  taking.color = {-0.5f, 0.0f, 0.0f};
  EXPECT_TRUE(spotLightReachesBox(taking, boxAround({0.0f, 0.0f, -5.0f})));
}

// The bits the shaders take: the first two point lights and the first spot light; lights the
// scene lacks do not reach. Boxes are moved into the world with their model matrix.
TEST(LightReach, ReachingLightsGivesOneBitPerLightTheShadersTake) {
  const std::vector<PointLight> points = {
      pointLight({0.3f, 0.3f, 0.3f}, {1.0f, 0.4f, 0.1f}),
      [] {
        PointLight far = pointLight({0.3f, 0.3f, 0.3f}, {1.0f, 0.4f, 0.1f});
        far.position = {100.0f, 0.0f, 0.0f};
        return far;
      }(),
  };
  SpotLight spot = {};
  spot.color = {0.5f, 0.5f, 0.5f};
  spot.position = {0.0f, 0.0f, 5.0f};
  spot.direction = {0.0f, 0.0f, -1.0f};
  spot.cosOuter = std::cos(0.4f);
  const std::vector<SpotLight> spots = {spot};

  const WorldBox nearOrigin = worldBoxOf({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f},
                                         glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -3.0f}));
  EXPECT_EQ(nearOrigin.min, glm::vec3(-1.0f, -1.0f, -4.0f));
  EXPECT_EQ(nearOrigin.max, glm::vec3(1.0f, 1.0f, -2.0f));
  EXPECT_EQ(reachingLights(points, spots, nearOrigin), firstPointLightReaches | spotLightReaches);

  const WorldBox nearSecond = worldBoxOf({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f},
                                         glm::translate(glm::mat4(1.0f), {95.0f, 0.0f, 0.0f}));
  EXPECT_EQ(reachingLights(points, spots, nearSecond), secondPointLightReaches);
  EXPECT_EQ(reachingLights({}, {}, nearOrigin), 0u);

  // A turned and stretched box: its world box holds every moved corner.
  const glm::mat4 turned = glm::rotate(glm::scale(glm::mat4(1.0f), {3.0f, 1.0f, 1.0f}),
                                       glm::radians(90.0f), {0.0f, 1.0f, 0.0f});
  const WorldBox moved = worldBoxOf({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 2.0f}, turned);
  EXPECT_NEAR(moved.min.x, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.max.x, 6.0f, 1e-5f);
  EXPECT_NEAR(moved.min.z, -1.0f, 1e-5f);
  EXPECT_NEAR(moved.max.z, 0.0f, 1e-5f);
}
