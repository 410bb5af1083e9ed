// Particle draws: a system draws one instance per pool entry; what an update simulated reaches
// the GPU with the upload the frame makes after its wait, and dead particles draw nothing.
#include "RenderFixture.h"

#include "render/Draw.h"
#include "render/Pipelines.h"
#include "world/Particles.h"

#include <kel.h>

#include <algorithm>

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
      if (system != nullptr) system->destroyBuffers();
      destroyPipelines(VK_NULL_HANDLE, pipeline);
    }
    RenderTest::TearDown();
  }

  // Orange particles that spawn in a 2 x 2 x 2 box around the origin, stand still and live
  // `lifetime` seconds; `perEmit` of them spawn at each update while the system emits.
  void makeSystem(float lifetime, int perEmit) {
    system = std::make_unique<ParticleSystem>(glm::vec3(0.0f), context, glm::vec3(0.0f),
                                              glm::vec3(0.0f), glm::vec4(1.0f, 0.5f, 0.0f, 1.0f),
                                              lifetime, 0.4f, perEmit);
  }

  void update(float dt) { system->update(glm::vec4(eye, 1.0f), viewProjection, dt); }

  // The window's pixels once the system, drawn as `draw` describes it, is shown.
  std::vector<std::uint32_t> picture(const ParticleDraw& draw) {
    return pictureOf([&] { drawFrame(context, {}, VK_NULL_HANDLE, pipeline, {&draw, 1}); });
  }

  static std::size_t nonSkyPixels(const std::vector<std::uint32_t>& pixels) {
    return static_cast<std::size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != sky; }));
  }

  const glm::vec3 eye = {0.0f, 0.0f, 6.0f};
  glm::mat4 viewProjection = glm::mat4(1.0f);
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::unique_ptr<ParticleSystem> system;
};

TEST_F(ParticleDraws, UpdatesReachTheGpuWithTheUploadAndDeadEntriesDrawNothing) {
  // 30 spawn per update and live 0.35 s at 0.1 s a step: after six updates the oldest have died
  // and been cleared from the arrays, behind the ones still alive.
  makeSystem(0.35f, 30);
  for (int i = 0; i < 6; ++i) update(0.1f);
  ASSERT_GT(system->aliveCount, 0);
  ASSERT_LT(system->aliveCount, 6 * 30);
  // Nothing has been copied yet: the buffers still hold the cleared pool.
  EXPECT_EQ(nonSkyPixels(picture(system->draw())), 0u);

  system->upload();
  const std::vector<std::uint32_t> seen = picture(system->draw());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(windowWidth * windowHeight));
  const std::size_t live = nonSkyPixels(seen);
  EXPECT_GT(live, 200u);

  // The same live particles with every dead entry behind them cleared again: the same picture.
  std::fill(system->positions.begin() + system->aliveCount, system->positions.end(), glm::vec4(0.0f));
  std::fill(system->colours.begin() + system->aliveCount, system->colours.end(), glm::vec4(0.0f));
  kelCopyDataIntoHostCoherentBuffer(system->positionBuffer, system->positions.data(),
                                    sizeof(system->positions));
  kelCopyDataIntoHostCoherentBuffer(system->colourBuffer, system->colours.data(),
                                    sizeof(system->colours));
  EXPECT_TRUE(picture(system->draw()) == seen);
}

TEST_F(ParticleDraws, SystemWhoseParticlesAllDiedDrawsNothing) {
  makeSystem(0.15f, 30);
  update(0.1f);
  system->upload();
  ASSERT_GT(nonSkyPixels(picture(system->draw())), 0u);
  system->emitting = false;
  update(0.1f); // the spawned ones die in this update
  update(0.1f);
  system->upload();
  EXPECT_EQ(nonSkyPixels(picture(system->draw())), 0u);
}

} // namespace
