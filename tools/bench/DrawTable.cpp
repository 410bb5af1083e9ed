// The per-draw table of the benchmark build (KEL_BENCH_DRAWS set): where the frame's time goes.
//
// The software driver bins the frame's draws and rasterises it tile by tile, every draw of a tile
// before the next tile, so the time between two timestamps around a draw is not what the draw
// costs. Instead the frames run in blocks, each block with one variant of the frame's draws, round
// after round:
//   - every draw (the game's frame);
//   - no draw (the clear and present, with the game's CPU work);
//   - the shading floor: no draw but one full-screen pass of the scene's cel shader with the
//     level's lights;
//   - every draw but one, for each draw in turn.
// The variants come in a shuffled order in each round, so that what changes over the run (the
// sword's first flight, the smoke building up) weighs on none of them more than on the others.
// A draw's cost is the full frame's median less the median without it. After the rounds, a few
// frames count each draw's fragments with an occlusion query: the fragments that passed the depth
// test when it was drawn, which the driver shades (a later, nearer draw may still cover them).
//   KEL_BENCH_ROUNDS  rounds over every variant (default 3)
//   KEL_BENCH_REPORT  the file the table goes to (default standard error)
#include "DrawTable.h"

#include "render/Pipelines.h"
#include "render/Scene.h"
#include "vulkan/DescriptorSets.h"
#include "vulkan/QueueFamily.h"

#include <GLFW/glfw3.h>
#include <kel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int warmupFrames = 60;
constexpr int blockFrames = 24;
constexpr int settlingFrames = 4; // left out at the start of each block: the frame in flight
constexpr int countingFrames = 8;

// One thing the frame draws: a render object or a particle system.
struct DrawUnit {
  std::string name;
  RenderedObject* object = nullptr; // not owned
  int particleSystem = -1;
  std::uint64_t fragments = 0; // summed over the counting frames
};

enum Variant { everyDraw = 0, noDraw = 1, shadingFloor = 2, firstLeftOut = 3 };

struct TableState {
  bool started = false;
  int calls = 0;
  int rounds = 3;
  std::vector<DrawUnit> units;
  std::vector<Clock::time_point> callTimes;
  std::vector<int> callVariants;
  std::vector<int> blockVariants; // the variant of each block, round after round
  std::vector<RenderedObject*> drawnObjects;
  std::optional<RenderedObject> floorQuad;
  VkQueryPool queries = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  VkCommandBuffer resetCommands = VK_NULL_HANDLE;
  bool countingPending = false;
  bool finished = false;
};

TableState table;

int variantCount() { return firstLeftOut + static_cast<int>(table.units.size()); }
int timedFrames() { return table.rounds * variantCount() * blockFrames; }

// The variant frame `index` (counted from the end of the warm-up) draws.
int variantOf(int index) { return table.blockVariants[static_cast<std::size_t>(index / blockFrames)]; }

// A quad over the whole screen in clip space, lit like the ground with the level's lights.
RenderedObject makeFloorQuad(const RenderContext& context, const Scene& scene) {
  const std::vector<Vertex> corners = {{{-1, -1, 0.5f}, {0, 0, -1}},
                                       {{1, -1, 0.5f}, {0, 0, -1}},
                                       {{1, 1, 0.5f}, {0, 0, -1}},
                                       {{-1, 1, 0.5f}, {0, 0, -1}}};
  const RenderedObject& ground = *scene.allObjects.front();
  RenderedObject quad = createRenderedObject(createMesh(context, corners, {0, 1, 2, 0, 2, 3}),
                                             glm::mat4(1.0f), ground.material,
                                             ground.specularColor, context, false);
  bindLights(context, scene.lights.point, scene.lights.directional, scene.lights.spot, quad);
  updateObjectUniforms(quad, glm::mat4(1.0f), {0.0f, 2.0f, -6.0f, 1.0f}, 0.5f);
  writeUniformBinding(context, quad.descriptorSet, quad.uniformBuffer, 0);
  return quad;
}

// The draws of the level, the query pool that counts their fragments and the command buffer that
// resets it (outside the frame's render pass, where a reset is allowed).
void startTable(const RenderContext& context, const Scene& scene) {
  table.started = true;
  if (const char* rounds = std::getenv("KEL_BENCH_ROUNDS")) table.rounds = std::max(1, std::atoi(rounds));
  for (RenderedObject* object : scene.allObjects) {
    if (object->descriptorSet != VK_NULL_HANDLE) table.units.push_back({object->name, object, -1, 0});
  }
  // The level hands its systems over in this order: the jump particles, its emitters, the sparks.
  const int systems = static_cast<int>(scene.particleDraws.size());
  for (int system = 0; system < systems; ++system) {
    const std::string name = system == 0             ? std::string("jump particles")
                             : system == systems - 1 ? std::string("hit sparks")
                                                     : "emitter particles " + std::to_string(system);
    table.units.push_back({name, nullptr, system, 0});
  }
  std::mt19937 shuffler(2021);
  for (int round = 0; round < table.rounds; ++round) {
    std::vector<int> order(static_cast<std::size_t>(variantCount()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), shuffler);
    table.blockVariants.insert(table.blockVariants.end(), order.begin(), order.end());
  }
  table.callTimes.reserve(static_cast<std::size_t>(timedFrames() + 1));
  table.callVariants.reserve(static_cast<std::size_t>(timedFrames() + 1));
  table.floorQuad = makeFloorQuad(context, scene);

  VkQueryPoolCreateInfo queryInfo = {};
  queryInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  queryInfo.queryType = VK_QUERY_TYPE_OCCLUSION;
  queryInfo.queryCount = static_cast<std::uint32_t>(table.units.size());
  vkCreateQueryPool(context.device, &queryInfo, nullptr, &table.queries);
  VkCommandPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.queueFamilyIndex = chooseQueueFamily(context.physicalDevice, context.surface);
  vkCreateCommandPool(context.device, &poolInfo, nullptr, &table.commandPool);
  VkCommandBufferAllocateInfo allocateInfo = {};
  allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocateInfo.commandPool = table.commandPool;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  vkAllocateCommandBuffers(context.device, &allocateInfo, &table.resetCommands);
  VkCommandBufferBeginInfo beginInfo = {};
  beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  vkBeginCommandBuffer(table.resetCommands, &beginInfo);
  vkCmdResetQueryPool(table.resetCommands, table.queries, 0, queryInfo.queryCount);
  vkEndCommandBuffer(table.resetCommands);
}

// Resets the queries before the frame that counts; the queue runs the reset before that frame.
void resetQueries(const RenderContext& context) {
  VkSubmitInfo submit = {};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &table.resetCommands;
  vkQueueSubmit(context.queue, 1, &submit, VK_NULL_HANDLE);
  vkQueueWaitIdle(context.queue);
}

// Adds the fragments the last counting frame found to each draw's sum.
void collectCounts(const RenderContext& context) {
  std::vector<std::uint64_t> counts(table.units.size(), 0);
  vkGetQueryPoolResults(context.device, table.queries, 0, static_cast<std::uint32_t>(counts.size()),
                        counts.size() * sizeof(std::uint64_t), counts.data(), sizeof(std::uint64_t),
                        VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
  for (std::size_t unit = 0; unit < counts.size(); ++unit) table.units[unit].fragments += counts[unit];
  table.countingPending = false;
}

// Draws one unit alone, as the game's frame draws it.
void drawUnit(const RenderContext& context, const DrawUnit& unit, VkPipeline overlayPipeline,
              VkPipeline particlePipeline, std::span<const ParticleDraw> particles) {
  table.drawnObjects.clear();
  if (unit.object != nullptr) table.drawnObjects.push_back(unit.object);
  const std::span<const ParticleDraw> systems =
      unit.particleSystem < 0 ? std::span<const ParticleDraw>()
                              : std::span<const ParticleDraw>(&particles[static_cast<std::size_t>(unit.particleSystem)], 1);
  drawFrame(context, table.drawnObjects, overlayPipeline, particlePipeline, systems);
}

// The frame of one variant: every draw, none, the shading floor, or every draw but one.
void drawVariant(const RenderContext& context, int variant, const Scene& scene,
                 VkPipeline overlayPipeline, VkPipeline particlePipeline,
                 std::span<const ParticleDraw> particles) {
  if (variant == everyDraw) {
    drawFrame(context, scene.allObjects, overlayPipeline, particlePipeline, particles);
    return;
  }
  if (variant == noDraw) return;
  if (variant == shadingFloor) {
    drawMesh(pipelineTable[static_cast<std::size_t>(selectPipelineIndex(false))],
             table.floorQuad->descriptorSet, table.floorQuad->mesh, context);
    return;
  }
  const auto leftOut = static_cast<std::size_t>(variant - firstLeftOut);
  for (std::size_t unit = 0; unit < table.units.size(); ++unit) {
    if (unit != leftOut) drawUnit(context, table.units[unit], overlayPipeline, particlePipeline, particles);
  }
}

// The median of the frame times of one variant, leaving out each block's settling frames.
double medianMilliseconds(int variant) {
  std::vector<double> times;
  for (std::size_t call = 0; call + 1 < table.callTimes.size(); ++call) {
    const int index = static_cast<int>(call);
    if (table.callVariants[call] != variant || index % blockFrames < settlingFrames) continue;
    times.push_back(std::chrono::duration<double, std::milli>(table.callTimes[call + 1] - table.callTimes[call]).count());
  }
  if (times.empty()) return 0.0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Writes the table: the frame's variants, then every draw by its cost, dearest first.
void writeTable(double screen) {
  const double every = medianMilliseconds(everyDraw);
  const double none = medianMilliseconds(noDraw);
  std::vector<std::pair<double, const DrawUnit*>> costs;
  for (std::size_t unit = 0; unit < table.units.size(); ++unit) {
    costs.emplace_back(every - medianMilliseconds(firstLeftOut + static_cast<int>(unit)), &table.units[unit]);
  }
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  const char* path = std::getenv("KEL_BENCH_REPORT");
  std::ofstream report(path != nullptr ? path : "/dev/stderr");
  char line[256];
  std::snprintf(line, sizeof line, "%d rounds of %d-frame blocks per variant, %d frames counted, %.0f pixels\n",
                table.rounds, blockFrames, countingFrames, screen);
  report << line;
  std::snprintf(line, sizeof line, "every draw (the game's frame)       %8.3f ms\n", every);
  report << line;
  std::snprintf(line, sizeof line, "no draw (clear and present)         %8.3f ms\n", none);
  report << line;
  std::snprintf(line, sizeof line, "shading floor (full-screen cel pass) %7.3f ms\n", medianMilliseconds(shadingFloor));
  report << line;
  report << "draw                                     triangles  ms saved when left out   fragments  screens\n";
  for (const auto& [cost, unit] : costs) {
    const double fragments = static_cast<double>(unit->fragments) / countingFrames;
    const std::uint32_t triangles = unit->object != nullptr ? unit->object->mesh.indexCount / 3 : 2 * particleInstanceCount;
    std::snprintf(line, sizeof line, "%-40.40s %9u %8.3f (%5.1f %%) %11.0f %8.3f\n", unit->name.c_str(), triangles, cost,
                  every > none ? 100.0 * cost / (every - none) : 0.0, fragments, fragments / screen);
    report << line;
  }
  report << "(% of the frame above the no-draw frame; fragments: samples that passed the depth test\n"
            " when drawn, a mean over the counted frames; screens: fragments / the window's pixels)\n";
}

// Releases what the table made, once the device has finished with it.
void finishTable(const RenderContext& context) {
  vkDeviceWaitIdle(context.device);
  destroyRenderedObject(context.device, *table.floorQuad);
  table.floorQuad.reset();
  vkDestroyCommandPool(context.device, table.commandPool, nullptr);
  vkDestroyQueryPool(context.device, table.queries, nullptr);
  table.finished = true;
  glfwSetWindowShouldClose(context.window, GLFW_TRUE);
}

} // namespace

bool drawTableRequested() { return std::getenv("KEL_BENCH_DRAWS") != nullptr; }

void recordTableFrame(const Scene& scene) {
  const RenderContext& context = *scene.context;
  const VkPipeline overlayPipeline = scene.overlayPipeline;
  const VkPipeline particlePipeline = scene.particlePipeline;
  const std::span<const ParticleDraw> particles = scene.particleDraws;
  const int index = table.calls++ - warmupFrames;
  if (table.finished || index < 0) {
    drawFrame(context, scene.allObjects, overlayPipeline, particlePipeline, particles);
    return;
  }
  if (!table.started) startTable(context, scene);
  if (table.countingPending) collectCounts(context);

  if (index <= timedFrames()) {
    // The frame after the last timed one closes the last interval.
    table.callTimes.push_back(Clock::now());
    table.callVariants.push_back(index < timedFrames() ? variantOf(index) : -1);
  }
  if (index < timedFrames()) {
    drawVariant(context, variantOf(index), scene, overlayPipeline, particlePipeline, particles);
    return;
  }
  if (index == timedFrames() + countingFrames) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(context.window, &width, &height);
    writeTable(static_cast<double>(width) * height);
    finishTable(context);
    drawFrame(context, scene.allObjects, overlayPipeline, particlePipeline, particles);
    return;
  }
  // A counting frame: each draw alone between the begin and the end of its query, in the frame's
  // order. This runs inside the frame's render pass, where no reset is allowed, so the reset is a
  // submission of its own, queued before the frame's.
  resetQueries(context);
  const VkCommandBuffer commands = kelGetCurrentCommandBuffer();
  for (std::size_t unit = 0; unit < table.units.size(); ++unit) {
    vkCmdBeginQuery(commands, table.queries, static_cast<std::uint32_t>(unit), 0);
    drawUnit(context, table.units[unit], overlayPipeline, particlePipeline, particles);
    vkCmdEndQuery(commands, table.queries, static_cast<std::uint32_t>(unit));
  }
  table.countingPending = true;
}
