// The scene's pipelines: three shader families in three cull modes, filled and wireframe (18),
// plus the overlay and particle pipelines; and the display toggles that pick among them.
#pragma once

#include <kel.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>

// Number of cull variants per family and fill mode: none, back faces, front faces.
inline constexpr std::int32_t cullCount = 3;

// Index = family base (0 unskinned, 6 skinned, 12 Gouraud) + 3 when wireframe + cull index.
using PipelineTable = std::array<VkPipeline, 18>;

// The scene pipelines, filled once after the framework is up.
extern PipelineTable pipelineTable;

// Display toggles: F1 flips `wireframe` (its start value comes from the settings), F2 steps
// `cullIndex` through 0..cullCount-1.
extern bool wireframe;
extern std::int32_t cullIndex;

// Creates the 18 scene pipelines into pipelineTable.
void createScenePipelines();
// The same in two halves: the shaders are loaded and checked by the start, and the driver makes
// the pipelines on a thread of its own until the finish puts them in pipelineTable.
KelPipelineBatchHandle startScenePipelines();
void finishScenePipelines(KelPipelineBatchHandle batch);

// The overlay pipeline: Vertex input, uniform buffer and picture, filled, not culled.
VkPipeline createOverlayPipeline();

// The particle pipeline: one vec3 per vertex, four uniform-buffer bindings, filled, not culled.
VkPipeline createParticlePipeline();

// The table index an object is drawn with under the current toggles. Never a Gouraud index.
int selectPipelineIndex(bool skinned);

// Destroys the table's pipelines in index order, then the overlay and the particle pipeline.
// Null handles (a start-up that stopped early) are skipped.
void destroyPipelines(VkPipeline overlayPipeline, VkPipeline particlePipeline);
