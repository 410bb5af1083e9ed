// Particle draws: a system draws one instance per pool entry; what its updates simulated reaches
// the GPU with the renderer's upload, which copies only after an update, and dead particles
// draw nothing.
#include "RenderFixture.h"

#include "render/Draw.h"
#include "render/ParticleBuffers.h"
#include "render/Pipelines.h"
#include "world/Particles.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {

class ParticleDraws : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    pipeline = createParticlePipeline();
    viewProjection = viewProjectionLookingAt(eye, glm::vec3(0.0f));
  }
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      for (ParticleBuffers& made : madeBuffers) destroyParticleBuffers(made);
      destroyPipelines(VK_NULL_HANDLE, pipeline);
    }
    RenderTest::TearDown();
  }

  // Orange particles that spawn in a 2 x 2 x 2 box around the origin, stand still and live
  // `lifetime` seconds; `perEmit` of them spawn at each update while the system emits. Its
  // buffers are made at once, from the cleared pool.
  void makeSystem(float lifetime, int perEmit) {
    system = std::make_unique<ParticleSystem>(glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f),
                                              glm::vec4(1.0f, 0.5f, 0.0f, 1.0f), lifetime, 0.4f,
                                              perEmit);
    buffers = &makeBuffers();
  }

  // New buffers holding what the system's frame holds now: the whole arrays, copied.
  ParticleBuffers& makeBuffers() {
    madeBuffers.push_back(createParticleBuffers(context, system->frame));
    return madeBuffers.back();
  }

  void update(float dt) { system->update(glm::vec4(eye, 1.0f), viewProjection, dt); }
  void upload() { uploadParticleFrame(context, *buffers); }

  // The window's pixels once the system, drawn from these buffers, is shown.
  std::vector<std::uint32_t> picture(const ParticleBuffers& drawn) {
    return pictureOf([&] { drawFrame(context, {}, VK_NULL_HANDLE, pipeline, {&drawn.draw, 1}); });
  }

  static std::size_t nonSkyPixels(const std::vector<std::uint32_t>& pixels) {
    return static_cast<std::size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != sky; }));
  }

  const glm::vec3 eye = {0.0f, 0.0f, 6.0f};
  glm::mat4 viewProjection = glm::mat4(1.0f);
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::unique_ptr<ParticleSystem> system;
  std::deque<ParticleBuffers> madeBuffers; // released by the fixture; elements never move
  ParticleBuffers* buffers = nullptr;      // the system's own, made with it
};

TEST_F(ParticleDraws, UpdatesReachTheGpuWithTheUploadAndDeadEntriesDrawNothing) {
  // 30 spawn per update and live 0.35 s at 0.1 s a step: after six updates the oldest have died
  // and been cleared from the arrays, behind the ones still alive.
  makeSystem(0.35f, 30);
  for (int i = 0; i < 6; ++i) update(0.1f);
  ASSERT_GT(system->aliveCount, 0);
  ASSERT_LT(system->aliveCount, 6 * 30);
  // Nothing has been copied yet: the buffers still hold the cleared pool.
  EXPECT_EQ(nonSkyPixels(picture(*buffers)), 0u);

  upload();
  const std::vector<std::uint32_t> seen = picture(*buffers);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(windowWidth * windowHeight));
  EXPECT_GT(nonSkyPixels(seen), 200u);
  // Buffers holding a whole copy of the frame show the same picture.
  EXPECT_TRUE(picture(makeBuffers()) == seen);
}

// Only the live particles are drawn: they are packed from the first entry, so the picture is the
// one the whole pool (dead entries of size 0) gives.
TEST_F(ParticleDraws, DrawingTheLiveParticlesOnlyGivesThePictureOfTheWholePool) {
  makeSystem(0.35f, 30);
  for (int i = 0; i < 6; ++i) update(0.1f);
  upload();
  ASSERT_EQ(buffers->draw.instanceCount, static_cast<std::uint32_t>(system->aliveCount));
  ASSERT_LT(buffers->draw.instanceCount, particleInstanceCount);
  const std::vector<std::uint32_t> live = picture(*buffers);
  EXPECT_GT(nonSkyPixels(live), 200u);
  buffers->draw.instanceCount = particleInstanceCount;
  EXPECT_TRUE(picture(*buffers) == live);
}

TEST_F(ParticleDraws, EveryTailClearedSinceTheLastUploadLeavesTheGpu) {
  // Three bursts of 30 standing particles that die at 0.15, 0.25 and 1 s.
  makeSystem(0.15f, 30);
  system->stop();
  for (float lifetime : {0.15f, 0.25f, 1.0f}) {
    system->lifetime = lifetime;
    system->burst(0.0f);
  }
  update(0.01f);
  ASSERT_EQ(system->aliveCount, 90);
  upload();
  const std::size_t ninety = nonSkyPixels(picture(*buffers));
  // Two updates before the next upload, each clearing its own tail: 90 live, then 60, then 30.
  update(0.19f);
  ASSERT_EQ(system->aliveCount, 60);
  update(0.1f);
  ASSERT_EQ(system->aliveCount, 30);
  upload();

  const std::vector<std::uint32_t> seen = picture(*buffers);
  EXPECT_GT(nonSkyPixels(seen), 0u);
  EXPECT_LT(nonSkyPixels(seen), ninety);
  EXPECT_TRUE(picture(makeBuffers()) == seen) << "an entry of a dead particle stayed on the GPU";
}

TEST_F(ParticleDraws, NothingIsCopiedUntilAnUpdateRuns) {
  makeSystem(5.0f, 30);
  update(0.1f);
  upload();
  const std::vector<std::uint32_t> first = picture(*buffers);
  ASSERT_GT(nonSkyPixels(first), 0u);

  // Stopping is no update, and neither is a change the simulation did not make: the upload
  // leaves the buffers as they are.
  system->stop();
  system->frame.colours.fill(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  upload();
  EXPECT_TRUE(picture(*buffers) == first);

  // An update, even one whose particles all died, is copied.
  update(0.1f);
  ASSERT_EQ(system->aliveCount, 0);
  upload();
  EXPECT_EQ(nonSkyPixels(picture(*buffers)), 0u);
}

TEST_F(ParticleDraws, SystemWhoseParticlesAllDiedDrawsNothing) {
  makeSystem(0.15f, 30);
  update(0.1f);
  upload();
  ASSERT_GT(nonSkyPixels(picture(*buffers)), 0u);
  system->emitting = false;
  update(0.1f); // the spawned ones die in this update
  update(0.1f);
  upload();
  EXPECT_EQ(nonSkyPixels(picture(*buffers)), 0u);
}

} // namespace
