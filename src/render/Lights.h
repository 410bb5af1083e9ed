// The scene's directional, point and spot lights: std140 records in three uniform arrays that
// every lit object binds at 1, 2 and 3; the start lights, the light cycle and the teardown.
#pragma once

#include "render/LightRecords.h"
#include "render/RenderedObject.h"
#include "render/UniformArray.h"
#include "vulkan/RenderContext.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <vector>

// The three light arrays; the shaders declare exactly 2, 2 and 1 elements.
struct SceneLights {
  UniformArray<PointLight> point = {};
  UniformArray<DirLight> directional = {};
  UniformArray<SpotLight> spot = {};
};

// The shipped level's lights, for the tests that draw without a level.
std::vector<DirLight> startDirLights();
std::vector<PointLight> startPointLights();
std::vector<SpotLight> startSpotLights();

// Creates the point, then the directional, then the spot array from the start lights.
SceneLights createStartLights(const RenderContext& context);
// The three light arrays with the given lights.
SceneLights createLights(const RenderContext& context, const LightValues& values);

// Writes bindings 1 (directional), 2 (point) and 3 (spot) of the object's set.
void bindLights(const RenderContext& context, const UniformArray<PointLight>& pointLights,
                const UniformArray<DirLight>& dirLights, const UniformArray<SpotLight>& spotLights,
                const RenderedObject& object);

// Writes binding 4 of a skinned object's set: its bone matrices.
void bindBones(const RenderContext& context, const UniformArray<glm::mat4>& bones,
               const RenderedObject& object);

// For every object: lights for scene objects; for skinned ones also a bone array made from
// their current bone matrices, bound and kept in boneUpload. Overlay objects are left alone:
// their binding 1 is their picture.
void bindSceneLights(const RenderContext& context, const SceneLights& lights,
                     const std::vector<RenderedObject*>& allObjects);

// The light cycle's state: its angle keeps its value while the cycle is off.
struct LightCycle {
  bool on = false;
  float angle = 0.0f; // radians
};

// One frame of the light cycle: the ground (the first object) turns light grey, point light 1
// swings up and down and directional light 1 turns and changes colour; every array is uploaded
// (the objects' sets point at the same arrays, so nothing is bound again).
void advanceLightCycle(const RenderContext& context, LightCycle& cycle, SceneLights& lights,
                       const std::vector<RenderedObject*>& allObjects);

// The main loop's light-cycle step: one frame of the cycle while it is on, nothing at all while
// it is off, so that the lights keep their last values and the angle where it stopped.
void lightCycleStep(const RenderContext& context, LightCycle& cycle, SceneLights& lights,
                    const std::vector<RenderedObject*>& allObjects);

// Release of the three arrays, each with its log lines.
void destroyDirLights(UniformArray<DirLight>& lights);
void destroyPointLights(UniformArray<PointLight>& lights);
void destroySpotLights(UniformArray<SpotLight>& lights);
