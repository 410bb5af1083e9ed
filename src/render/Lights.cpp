// The light arrays: start values, binding, the light cycle and the release.
#include "render/Lights.h"

#include "log/LogSink.h"
#include "vulkan/DescriptorSets.h"

#include <glm/geometric.hpp>

#include <cmath>

// Builds the scene's lights as plain records, copies them into uniform arrays and points each
// object's descriptor set at those arrays. The arrays must exist before bindSceneLights writes
// their buffers into the sets. After that the light cycle changes only the CPU-side items and
// uploads them into the same buffers, so the bindings stay valid until the arrays are destroyed.
std::vector<DirLight> startDirLights() {
  DirLight key = {};
  key.color = {0.8f, 0.8f, 0.8f};
  key.direction = {0.0f, -1.0f, -1.0f};
  DirLight fill = {};
  fill.color = {0.3f, 0.3f, 0.3f};
  fill.direction = {0.0f, 1.0f, -1.0f};
  return {key, fill};
}

std::vector<PointLight> startPointLights() {
  PointLight centre = {};
  centre.color = {0.3f, 0.3f, 0.3f};
  centre.position = {0.0f, 0.0f, 0.0f};
  // With these factors the strength at distance 2 is 1 / (1 + 0.8 + 0.4), about 0.45. For this
  // colour pointLightRange gives a reach of about 37 units.
  centre.attenuation = {1.0f, 0.4f, 0.1f};
  PointLight raised = centre;
  raised.position = {0.0f, 3.0f, -1.0f};
  return {centre, raised};
}

std::vector<SpotLight> startSpotLights() {
  SpotLight spot = {};
  spot.color = {0.5f, 0.5f, 0.5f};
  spot.position = {0.0f, 0.0f, 5.0f};
  // Aims the spot at the origin: from (0, 0, 5) this gives (0, 0, -1). A position at the origin
  // itself would have no direction to normalise.
  spot.direction = glm::normalize(-spot.position);
  // The angles are in radians, about 23 and 20 degrees. A cosine falls as its angle grows, so the
  // outer value (0.921) is smaller than the inner one (0.939).
  spot.cosOuter = std::cos(0.4f);
  spot.cosInner = std::cos(0.35f);
  return {spot};
}

SceneLights createStartLights(const RenderContext& context) {
  return createLights(context, {startDirLights(), startPointLights(), startSpotLights()});
}

SceneLights createLights(const RenderContext& context, const LightValues& values) {
  SceneLights lights = {};
  lights.point = createUniformArray(context, values.point);
  lights.directional = createUniformArray(context, values.directional);
  lights.spot = createUniformArray(context, values.spot);
  return lights;
}

void bindLights(const RenderContext& context, const UniformArray<PointLight>& pointLights,
                const UniformArray<DirLight>& dirLights, const UniformArray<SpotLight>& spotLights,
                const RenderedObject& object) {
  // The parameters come in the order point, directional, spot, but the bindings run directional,
  // point, spot.
  writeUniformBinding(context, object.descriptorSet, dirLights.buffer, 1);
  writeUniformBinding(context, object.descriptorSet, pointLights.buffer, 2);
  writeUniformBinding(context, object.descriptorSet, spotLights.buffer, 3);
}

void bindBones(const RenderContext& context, const UniformArray<glm::mat4>& bones,
               const RenderedObject& object) {
  writeUniformBinding(context, object.descriptorSet, bones.buffer, 4);
}

void bindSceneLights(const RenderContext& context, const SceneLights& lights,
                     const std::vector<RenderedObject*>& allObjects) {
  for (RenderedObject* object : allObjects) {
    if (!object->isOverlay) {
      bindLights(context, lights.point, lights.directional, lights.spot, *object);
    }
    if (object->skinned) {
      // The array has to be created before bindBones, which writes its buffer into the set. This
      // test stands apart from the overlay test, so being an overlay does not by itself keep an
      // object from getting bones.
      object->boneUpload = createUniformArray(context, object->boneMatrices);
      bindBones(context, object->boneUpload, *object);
    }
  }
}

void advanceLightCycle(const RenderContext& context, LightCycle& cycle, SceneLights& lights,
                       const std::vector<RenderedObject*>& allObjects) {
  // The ground's uniforms are rewritten with every frame's placement, its new material with them.
  if (!allObjects.empty()) allObjects.front()->material = {0.9f, 0.9f, 0.9f, 1.0f};
  // A fixed step per call, not per second: a full turn takes about 628 frames, so the speed
  // follows the frame rate.
  cycle.angle += 0.01f;
  const float t = cycle.angle;
  // Swings between -3 and 3 in height. The items at index 1 are written directly, so the point and
  // directional arrays need at least two elements.
  lights.point.items[1].position = {0.0f, 3.0f * std::sin(t), 0.0f};
  lights.directional.items[1].direction = {0.0f, std::sin(t), std::cos(t)};
  // The square and the (x + 1) / 2 shifts keep each channel within 0 to 1: an angle of 0 gives (1,
  // 0.5, 1), a quarter turn (0, 1, 0.5).
  lights.directional.items[1].color = {std::cos(t) * std::cos(t), (std::sin(t) + 1.0f) / 2.0f,
                                       (std::cos(t) + 1.0f) / 2.0f};
  uploadUniformArray(context, lights.point);
  uploadUniformArray(context, lights.directional);
  uploadUniformArray(context, lights.spot);
  // The objects' sets point at the same three buffers as before: nothing to rebind.
}

void lightCycleStep(const RenderContext& context, LightCycle& cycle, SceneLights& lights,
                    const std::vector<RenderedObject*>& allObjects) {
  if (cycle.on) advanceLightCycle(context, cycle, lights, allObjects);
}

void destroyDirLights(UniformArray<DirLight>& lights) {
  logSink() << "Destroying Dirlight\n";
  destroyUniformArray(lights);
  logSink() << "Destroyed Dirlight\n";
}

void destroyPointLights(UniformArray<PointLight>& lights) {
  logSink() << "Destroying PointLight\n";
  destroyUniformArray(lights);
}

void destroySpotLights(UniformArray<SpotLight>& lights) {
  logSink() << "Destroying Spotlight\n";
  destroyUniformArray(lights);
}
