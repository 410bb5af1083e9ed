// Pipeline configurations for the framework, and the choice among the scene pipelines.
#include "render/Pipelines.h"

#include "render/Mesh.h"
#include "vulkan/DescriptorSets.h"

#include <glm/vec3.hpp>
#include <kel.h>

#include <algorithm>
#include <vector>

// Builds the framework configurations for the scene, overlay and particle pipelines and picks the
// scene pipeline an object is drawn with. One list carries the three scene families, and its order
// becomes the index order of the table, which selectPipelineIndex relies on. Starting returns a
// batch, and finishing it fills the table, so the table holds null handles until then. The toggles
// change only the index, never a pipeline.
PipelineTable pipelineTable = {};
bool wireframe = false;
std::int32_t cullIndex = 0;

namespace {

// cullIndex counts in this order, so moving an entry changes what each cull step shows.
constexpr std::array<VkCullModeFlags, cullCount> cullModes = {
    VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT};

// Position and normal of Vertex, in one binding of 24-byte steps.
void useVertexLayout(KelPipelineConfig& config) {
  config.vertexInputBindings = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX}};
  config.vertexInputAttributes = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
      {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)}};
}

// The five attributes of SkinnedVertex, in one binding of 60-byte steps.
void useSkinnedVertexLayout(KelPipelineConfig& config) {
  config.vertexInputBindings = {{0, sizeof(SkinnedVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
  config.vertexInputAttributes = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(SkinnedVertex, position)},
      {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(SkinnedVertex, normal)},
      {2, 0, VK_FORMAT_R32_SFLOAT, offsetof(SkinnedVertex, boneCount)},
      {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(SkinnedVertex, boneIds)},
      {4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(SkinnedVertex, boneWeights)}};
}

// One family, appended in table order: filled, then wireframe, each in every cull mode.
void addFamily(KelPipelineConfig& config, std::vector<KelPipelineConfig>& configs) {
  // The fill mode must be the outer loop: it puts each wireframe variant cullCount places after
  // its filled twin. Wireframe with front faces culled is entry 3 + 2 = 5 of its family.
  for (VkPolygonMode mode : {VK_POLYGON_MODE_FILL, VK_POLYGON_MODE_LINE}) {
    config.polygonMode = mode;
    for (VkCullModeFlags cullMode : cullModes) {
      config.cullMode = cullMode;
      configs.push_back(config);
    }
  }
}

} // namespace

KelPipelineBatchHandle startScenePipelines() {
  std::vector<KelPipelineConfig> configs;
  KelPipelineConfig config = {};
  config.vertexShaderPath = "phongVertexShader.glsl";
  config.fragmentShaderPath = "phongFragShaderCel.glsl";
  useVertexLayout(config);
  config.descriptorLayoutBindings = objectSetBindings();
  addFamily(config, configs);

  // Only what differs is set again; the fragment shader is still the first family's.
  config.vertexShaderPath = "skinnedVertexShader.glsl";
  useSkinnedVertexLayout(config);
  config.descriptorLayoutBindings = skinnedSetBindings();
  addFamily(config, configs);

  // These land at 12 to 17, beyond the highest index selectPipelineIndex gives, 2 + 3 + 6 = 11.
  config.vertexShaderPath = "phongVertexShaderGouraud.glsl";
  config.fragmentShaderPath = "phongFragShaderGouraud.glsl";
  useVertexLayout(config);
  config.descriptorLayoutBindings = objectSetBindings();
  addFamily(config, configs);
  return kelStartGraphicsPipelines(configs);
}

void finishScenePipelines(KelPipelineBatchHandle batch) {
  const std::vector<VkPipeline> pipelines = kelFinishGraphicsPipelines(std::move(batch));
  // The copy checks no bounds: three families of six fill the 18 entries exactly, so another
  // family needs a larger table.
  std::copy(pipelines.begin(), pipelines.end(), pipelineTable.begin());
}

void createScenePipelines() { finishScenePipelines(startScenePipelines()); }

VkPipeline createOverlayPipeline() {
  KelPipelineConfig config = {};
  config.vertexShaderPath = "uivertshader.glsl";
  config.fragmentShaderPath = "uishader.glsl";
  useVertexLayout(config);
  config.descriptorLayoutBindings = overlaySetBindings();
  return kelCreateGraphicsPipeline(config);
}

VkPipeline createParticlePipeline() {
  KelPipelineConfig config = {};
  config.vertexShaderPath = "particleshader.vert.glsl";
  config.fragmentShaderPath = "particleshader.frag.glsl";
  // Bare positions, 12 bytes apart, without a normal.
  config.vertexInputBindings = {{0, sizeof(glm::vec3), VK_VERTEX_INPUT_RATE_VERTEX}};
  config.vertexInputAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
  config.descriptorLayoutBindings = objectSetBindings();
  return kelCreateGraphicsPipeline(config);
}

int selectPipelineIndex(bool skinned) {
  // Skinned, wireframe and cullIndex 1 give 1 + 3 + 6 = 10.
  return cullIndex + (wireframe ? cullCount : 0) + (skinned ? 2 * cullCount : 0);
}

void destroyPipelines(VkPipeline overlayPipeline, VkPipeline particlePipeline) {
  // Taken by reference so that each entry is nulled and a second pass skips it. The device must be
  // done with the pipelines; the renderer waits for it to be idle beforehand.
  for (VkPipeline& pipeline : pipelineTable) {
    if (pipeline != VK_NULL_HANDLE) kelDestroyGraphicsPipeline(pipeline);
    pipeline = VK_NULL_HANDLE;
  }
  if (overlayPipeline != VK_NULL_HANDLE) kelDestroyGraphicsPipeline(overlayPipeline);
  if (particlePipeline != VK_NULL_HANDLE) kelDestroyGraphicsPipeline(particlePipeline);
}
