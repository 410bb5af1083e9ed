// CPU time of the world update of one frame (the animation pass, the physics step, the particle
// systems and every enemy's script call), on the shipped level built the way start-up builds it.
// Needs DISPLAY (the level's buffers live on the Vulkan device) and is run from the repository's
// top folder; tools/bench/bench.sh runs it on its private X server.
#include "AllocationCounter.h"

#include "vulkan/Bootstrap.h"
#include "vulkan/DescriptorPool.h"
#include "files/Settings.h"
#include "main/DemoFile.h"
#include "main/Window.h"
#include "render/Animation.h"
#include "render/Scene.h"
#include "render/ScenePicture.h"
#include "render/Textures.h"
#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Level.h"
#include "world/LevelFile.h"
#include "world/ParticleObject.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/ScriptHost.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <kel.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// One frame at 60 frames a second: one physics sub-step per update.
constexpr float frameSeconds = 1.0f / 60.0f;

// The level and what it is built on, alive for the whole run.
struct BenchWorld {
  GLFWwindow* window = nullptr;
  VulkanSetup vulkan = {};
  ScriptHost scripts;
  Scene scene = {};
  PhysicsWorld physics;
  Level level = {};
  glm::vec4 eyePosition = glm::vec4(0.0f, 2.0f, 6.0f, 1.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  int frameCounter = 0;
  double accumulatedSeconds = 0.0;
};

BenchWorld* world = nullptr;

// Start-up up to the first frame, minus the pipelines, which the update does not use.
void buildWorld(BenchWorld& bench) {
  std::ifstream file(demoShippedLevel, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  bench.level.description = readLevel(demoShippedLevel, bytes, "assets");
  const Settings settings = readSettings();
  glfwSetErrorCallback(onGlfwError);
  glfwInit();
  bench.window = createGameWindow(settings.width, settings.height, settings.title);
  bench.vulkan = bootstrapVulkan(bench.window, settings);
  createDescriptorObjects(bench.vulkan.context);
  bench.scene.context = &bench.vulkan.context;
  initTextures(bench.vulkan.context);
  ScenePicture picture(bench.scene);
  createGroundObject(picture, bench.level);
  addSetUpShapes(bench.scene);
  addOverlay(bench.scene);
  buildLevel(picture, bench.physics, bench.level);
  finishLevel(bench.level, bench.scripts);
  prepareFirstFrame(picture, bench.level);
  const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1280.0f / 768.0f, 0.1f, 100.0f);
  bench.viewProjection =
      projection * glm::lookAt(glm::vec3(bench.eyePosition), glm::vec3(0.0f), glm::vec3(0, 1, 0));
}

// The animation pass of the frame loop: poses the skinned objects every fourth frame.
void animationPass(BenchWorld& bench) {
  animateFrame(bench.scene.allObjects, bench.frameCounter, bench.accumulatedSeconds,
               bench.vulkan.context);
  ++bench.frameCounter;
  bench.accumulatedSeconds += frameSeconds;
}

// The jump particles, the hit sparks and the level's emitters (the ship's smoke), as the frame
// updates them.
void particleSystems(BenchWorld& bench) {
  Level& level = bench.level;
  level.jumpSystem->emitterPosition = level.player->position;
  level.jumpSystem->update(bench.eyePosition, bench.viewProjection, frameSeconds);
  level.hitSparks->update(bench.eyePosition, bench.viewProjection, frameSeconds);
  for (const auto& emitter : level.emitters) {
    emitter->cameraPosition = bench.eyePosition;
    emitter->viewProjection = bench.viewProjection;
    emitter->step(frameSeconds);
  }
  uploadParticles(bench.scene);
}

// Every enemy's scripted move of the frame.
void enemyScripts(BenchWorld& bench) {
  for (const auto& enemy : bench.level.enemies) enemy->nextMove(frameSeconds);
}

// The world update of one frame, in the frame loop's order.
void worldUpdate(BenchWorld& bench) {
  animationPass(bench);
  bench.physics.step(frameSeconds);
  particleSystems(bench);
  enemyScripts(bench);
}

// Runs `step` per iteration and adds the allocations the calling thread made per iteration.
template <typename Step>
void measure(benchmark::State& state, Step step) {
  const std::uint64_t allocationsBefore = allocationsOnThisThread();
  for (auto _ : state) step(*world);
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocationsOnThisThread() - allocationsBefore),
      benchmark::Counter::kAvgIterations);
}

void BM_WorldUpdate(benchmark::State& state) { measure(state, worldUpdate); }
void BM_AnimationPass(benchmark::State& state) { measure(state, animationPass); }
void BM_PhysicsStep(benchmark::State& state) {
  measure(state, [](BenchWorld& bench) { bench.physics.step(frameSeconds); });
}
void BM_ParticleSystems(benchmark::State& state) { measure(state, particleSystems); }
void BM_EnemyScript(benchmark::State& state) { measure(state, enemyScripts); }

BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleSystems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnemyScript)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The level's start-up log is not part of the figures.
  std::ostringstream startUpLog;
  std::streambuf* console = std::cout.rdbuf(startUpLog.rdbuf());
  world = new BenchWorld();
  buildWorld(*world);
  std::cout.rdbuf(console);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The level is left to the end of the process: its ordered release is the game's shutdown,
  // which is not measured here.
  std::cout.flush();
  std::_Exit(0);
}
