// The particle simulation without a GPU: emission, ageing, the size floor, the full pool and the
// spawn box.
#include "world/Particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The camera stands ten units along z from the origin where most of these systems spawn, so living
// particles get a distance well above 0.
const glm::vec4 camera = glm::vec4(0.0f, 0.0f, 10.0f, 1.0f);
const glm::mat4 identity = glm::mat4(1.0f);

// A system like the jump particles: slow, blue, long-lived.
ParticleSystem jumpLike(int perEmit = 50, float lifetime = 5.0f) {
  return ParticleSystem(glm::vec3(0.0f), glm::vec3(0.1f), glm::vec3(0.3f),
                        glm::vec4(0.0f, 0.1f, 0.8f, 1.0f), lifetime, 0.1f, perEmit);
}

int livingParticles(const ParticleSystem& system) {
  int alive = 0;
  // This counts in the pool itself, so it can be used straight after a burst, before an update has
  // run.
  for (const auto& particle : system.particles) alive += particle.life > 0.0f ? 1 : 0;
  return alive;
}

} // namespace

TEST(Particles, BurstOnAStoppedSystemSpawnsOneEmissionAndStaysStopped) {
  ParticleSystem system = jumpLike();
  system.stop();
  system.burst(0.016f);
  // The burst spawns although the system is stopped, and it must not switch emission back on as a
  // side effect.
  EXPECT_EQ(livingParticles(system), 50);
  EXPECT_FALSE(system.emitting);
  system.update(camera, identity, 0.016f);
  EXPECT_EQ(system.aliveCount, 50); // the update did not emit again
}

TEST(Particles, ParticleDiesInTheUpdateThatUsesUpItsLife) {
  ParticleSystem system = jumpLike(1, 1.0f);
  system.burst(0.0f);
  // Quarters are exact in floating point: after three updates a life of 1.0 stands at exactly
  // 0.25. No update may emit again either, or the count would go above 1.
  for (int update = 1; update <= 3; ++update) {
    system.update(camera, identity, 0.25f);
    EXPECT_EQ(system.aliveCount, 1) << "update " << update;
  }
  // The fourth update brings the life to exactly 0, which already counts as dead; the particle
  // does not get one more frame.
  system.update(camera, identity, 0.25f);
  EXPECT_EQ(system.aliveCount, 0);
  EXPECT_FALSE(system.anyAlive);
}

TEST(Particles, LastDeathClearsBothArraysInTheSameUpdate) {
  ParticleSystem system = jumpLike(3, 0.5f);
  system.burst(0.0f);
  system.update(camera, identity, 0.1f);
  ASSERT_EQ(system.aliveCount, 3);
  // The third entry must hold something now, or finding zeros in it later would prove nothing.
  ASSERT_NE(system.frame.positions[2], glm::vec4(0.0f));
  // About 0.4 of each life is left, so a step of 1.0 kills the three together.
  system.update(camera, identity, 1.0f);
  EXPECT_EQ(system.aliveCount, 0);
  // The check covers the whole pool and not just the three entries that were in use.
  for (int i = 0; i < particlePoolSize; ++i) {
    ASSERT_EQ(system.frame.positions[i], glm::vec4(0.0f)) << i;
    ASSERT_EQ(system.frame.colours[i], glm::vec4(0.0f)) << i;
  }
}

TEST(Particles, EmptiedPoolHoldsOneDeadParticleEverywhereAndSortsAgainWhenRefilled) {
  ParticleSystem system = jumpLike(40, 0.5f);
  // Emission is off so that the two bursts are the only source of particles. They come one update
  // apart and therefore die in different updates.
  system.emitting = false;
  system.burst(0.0f);
  system.update(camera, identity, 0.1f);
  system.burst(0.0f);
  system.update(camera, identity, 0.3f);  // lives left: 0.1 and 0.2
  // The first group goes from 0.1 to below zero, the second from 0.2 to about 0.05, so exactly
  // forty remain.
  system.update(camera, identity, 0.15f); // the first forty die
  ASSERT_EQ(system.aliveCount, 40);
  system.update(camera, identity, 0.15f); // the others die
  system.update(camera, identity, 0.15f); // idle
  ASSERT_EQ(system.aliveCount, 0);
  // Whatever order a sort would give them, the pool would look the same.
  for (const Particle& particle : system.particles) {
    // The life is set to exactly 0 and not left at the negative rest, which would be about 0.05 -
    // 0.15 = -0.1 for the second group.
    ASSERT_EQ(particle.life, 0.0f);
    // A distance of -1 is below that of a living particle, so a far-to-near sort puts the dead
    // ones at the end.
    ASSERT_EQ(particle.cameraDistance, -1.0f);
    ASSERT_EQ(particle.position, glm::vec3(0.0f));
    ASSERT_EQ(particle.velocity, glm::vec3(0.0f));
    ASSERT_EQ(particle.colour, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(particle.size, 0.0f);
  }

  system.burst(0.0f);
  system.update(camera, identity, 0.1f);
  ASSERT_EQ(system.aliveCount, 40);
  // The refill has to be sorted again after the idle update. The comparison is strict, so entries
  // with equal distances, such as the dead ones at -1, pass in any order.
  EXPECT_TRUE(std::is_sorted(system.particles.begin(), system.particles.end(),
                             [](const Particle& a, const Particle& b) {
                               return a.cameraDistance > b.cameraDistance;
                             }));
  EXPECT_GT(system.particles[0].cameraDistance, 0.0f);
}

TEST(Particles, SizeShrinksButNeverBelowTheFloorAndColourFades) {
  // A life of 100 outlasts the 4.2 seconds simulated here, so the size is what reaches its limit
  // and not the life.
  ParticleSystem system = jumpLike(1, 100.0f);
  system.burst(0.0f);
  system.update(camera, identity, 0.2f);
  // The w component carries the size, which shrinks by an eighth of a unit per second: 0.1 - 0.025
  // = 0.075.
  EXPECT_FLOAT_EQ(system.frame.positions[0].w, 0.1f - 0.2f * 0.125f);
  // Alpha loses dt on its own and 0.05 dt with the other channels.
  EXPECT_NEAR(system.frame.colours[0].a, 1.0f - 0.2f * 1.05f, 1e-6f);
  // Blue goes from 0.8 to 0.79 in 0.2 seconds.
  EXPECT_NEAR(system.frame.colours[0].b, 0.8f - 0.2f * 0.05f, 1e-6f);
  // Four more seconds would take the size to 0.1 - 4.2 * 0.125 = -0.425 without the floor of 0.05.
  for (int i = 0; i < 20; ++i) system.update(camera, identity, 0.2f);
  ASSERT_EQ(system.aliveCount, 1);
  EXPECT_FLOAT_EQ(system.frame.positions[0].w, 0.05f);
}

TEST(Particles, FullPoolSkipsTheWholeEmission) {
  ParticleSystem system = jumpLike(50, 100.0f);
  system.stop();
  // 980 live particles: 50 more would not fit.
  for (int i = 0; i < 98; ++i) {
    // Bursts of ten fit right up to 980; bursts of 50 would not land on that number.
    system.particlesPerEmit = 10;
    system.burst(0.0f);
  }
  system.particlesPerEmit = 50;
  // The system is still stopped, so this update brings `aliveCount` up to date without adding
  // particles.
  system.update(camera, identity, 0.01f);
  ASSERT_EQ(system.aliveCount, 980);
  system.emitting = true;
  // 980 + 50 is over the pool's 1000, so nothing is spawned, not even the 20 that would have found
  // room.
  system.update(camera, identity, 0.01f);
  EXPECT_EQ(system.aliveCount, 980);

  // Free 30: 950 + 50 fits again on the next update.
  for (int freed = 0, i = 0; freed < 30; ++i) {
    if (system.particles[i].life > 0.0f) {
      // A life of 0.001 is shorter than the next step of 0.01, so these thirty die in that update
      // through the normal ageing.
      system.particles[i].life = 0.001f;
      ++freed;
    }
  }
  system.update(camera, identity, 0.01f); // the 30 die; emission still sees 980
  EXPECT_EQ(system.aliveCount, 950);
  system.update(camera, identity, 0.01f);
  // 950 + 50 fills the pool to the last entry, so an emission that fits exactly is allowed.
  EXPECT_EQ(system.aliveCount, 1000);
}

TEST(Particles, SpawnsInsideTheSpreadBoxWithVelocityBetweenItsBounds) {
  // The two velocity bounds are given with the larger x first but the smaller y first, so each
  // axis has to accept its bounds in either order.
  ParticleSystem system(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.5f, -0.5f, 0.0f),
                        glm::vec3(0.5f, -0.2f, 0.0f), glm::vec4(1.0f), 5.0f, 0.3f, 200);
  system.spread = glm::vec3(2.0f, 0.5f, 2.0f);
  system.burst(0.0f);
  // The limits start far outside the box, on the wrong sides, so the first living particle
  // replaces both.
  glm::vec3 low(1e9f), high(-1e9f);
  for (const auto& particle : system.particles) {
    // Counting dead entries would spoil the limits: a position of zero has z = 0, outside the
    // box's range of 1 to 5.
    if (particle.life <= 0.0f) continue;
    low = glm::min(low, particle.position);
    high = glm::max(high, particle.position);
    EXPECT_GE(particle.velocity.x, 0.5f);
    EXPECT_LE(particle.velocity.x, 1.5f);
    EXPECT_GE(particle.velocity.y, -0.5f);
    EXPECT_LE(particle.velocity.y, -0.2f);
  }
  // The box is the position plus and minus the spread: x is 1 ± 2, y is 2 ± 0.5 and z is 3 ± 2.
  // The burst ran with a time step of 0.
  EXPECT_GE(low.x, -1.0f);
  EXPECT_LE(high.x, 3.0f);
  EXPECT_GE(low.y, 1.5f);
  EXPECT_LE(high.y, 2.5f);
  EXPECT_GE(low.z, 1.0f);
  EXPECT_LE(high.z, 5.0f);
  // 200 draws fill most of the 4 x 1 x 4 box.
  EXPECT_GT(high.x - low.x, 3.0f);
  EXPECT_GT(high.z - low.z, 3.0f);
}

TEST(Particles, PoolIsSortedFarToNearAfterAnUpdate) {
  ParticleSystem system = jumpLike(30, 5.0f);
  system.spread = glm::vec3(5.0f);
  // A new system is already emitting, so this single update both spawns the thirty and sorts them.
  system.update(camera, identity, 0.01f);
  for (int i = 1; i < particlePoolSize; ++i) {
    ASSERT_GE(system.particles[i - 1].cameraDistance, system.particles[i].cameraDistance) << i;
  }
  // With the dead entries sorting last, a positive distance in front shows that a living particle
  // leads the pool.
  EXPECT_GT(system.particles[0].cameraDistance, 0.0f);
}

TEST(Particles, RandomFloatStaysBetweenItsBoundsInEitherOrder) {
  for (int i = 0; i < 1000; ++i) {
    const float value = randomFloat(2.0f, -3.0f);
    ASSERT_GE(value, -3.0f);
    ASSERT_LE(value, 2.0f);
  }
  // Equal bounds must give back exactly that value.
  EXPECT_EQ(randomFloat(4.0f, 4.0f), 4.0f);
}

TEST(Particles, EntriesOfParticlesThatDiedAreClearedFromTheArrays) {
  ParticleSystem system = jumpLike(2, 1.0f);
  system.burst(0.0f);
  // The settings changed here apply to particles spawned from now on; the two already in the pool
  // keep their life of 1.0.
  system.particlesPerEmit = 1;
  system.lifetime = 5.0f;
  system.burst(0.0f); // two short-lived particles and one long-lived one
  system.update(camera, identity, 0.1f);
  ASSERT_EQ(system.aliveCount, 3);
  // The short lives go from 0.9 to below zero, while the long one goes from 4.9 to 3.9.
  system.update(camera, identity, 1.0f);
  ASSERT_EQ(system.aliveCount, 1);
  // The survivor moves up to entry 0. Without the clearing, entries 1 and 2 would still show the
  // particles that died.
  EXPECT_NE(system.frame.positions[0], glm::vec4(0.0f));
  EXPECT_EQ(system.frame.positions[1], glm::vec4(0.0f));
  EXPECT_EQ(system.frame.positions[2], glm::vec4(0.0f));
  EXPECT_EQ(system.frame.colours[1], glm::vec4(0.0f));
  EXPECT_EQ(system.frame.colours[2], glm::vec4(0.0f));
}

TEST(Particles, SortPutsThePoolInTheOrderSortingTheParticlesThemselvesGives) {
  ParticleSystem system(glm::vec3(0), glm::vec3(-1), glm::vec3(1), glm::vec4(1), 1.0f, 0.1f, 10);
  // Few distinct distances, so most entries tie; each entry is told apart by its position.
  for (int i = 0; i < particlePoolSize; ++i) {
    system.particles[i].position = glm::vec3(static_cast<float>(i), 0.0f, 0.0f);
    // The remainder runs from 0 to 12, so the distances are the thirteen values from -1 to 11,
    // shared by about 77 entries each in a pool of 1000.
    system.particles[i].cameraDistance = static_cast<float>((i * 7919) % 13) - 1.0f;
  }
  auto expected = system.particles;
  // std::sort promises no order among ties. The pool can match this copy only if its own sort
  // compares the same keys in the same sequence and so leaves the ties in the same places.
  std::sort(expected.begin(), expected.end(), [](const Particle& a, const Particle& b) {
    return a.cameraDistance > b.cameraDistance;
  });

  system.sortFarToNear();

  for (int i = 0; i < particlePoolSize; ++i) {
    ASSERT_EQ(system.particles[i].position.x, expected[i].position.x) << "entry " << i;
    ASSERT_EQ(system.particles[i].cameraDistance, expected[i].cameraDistance) << "entry " << i;
  }
}

// What the renderer copies relies on this: the frame counts the updates alone, and its entries
// are live (a size of at least the floor) below liveCount and zero from it on, whatever ran.
TEST(Particles, FrameCountsUpdatesAndHoldsZerosPastItsLiveEntries) {
  // A burst particle with a life of 0.35 survives three updates of 0.1 and dies in the fourth, so
  // the steps below mix births, overlap and deaths.
  ParticleSystem system = jumpLike(20, 0.35f);
  enum Step { update, burst, stop, startEmitting };
  const Step steps[] = {update, update, burst, update, stop, update, startEmitting, update,
                        update, update, update, burst,  burst, update, update,    update};
  std::uint64_t updates = 0;
  int mostLive = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    switch (steps[i]) {
      case update: system.update(camera, identity, 0.1f); ++updates; break;
      case burst: system.burst(0.0f); break;
      case stop: system.stop(); break;
      case startEmitting: system.emitting = true; break;
    }
    SCOPED_TRACE(testing::Message() << "after step " << i);
    // Bursts, stops and starts must leave the counter alone; a consumer could otherwise take an
    // unchanged frame for a new one.
    ASSERT_EQ(system.frame.updates, updates);
    const int live = system.frame.liveCount;
    mostLive = std::max(mostLive, live);
    for (int entry = 0; entry < particlePoolSize; ++entry) {
      if (entry < live) {
        ASSERT_GE(system.frame.positions[entry].w, 0.05f) << entry;
      } else {
        ASSERT_EQ(system.frame.positions[entry], glm::vec4(0.0f)) << entry;
        ASSERT_EQ(system.frame.colours[entry], glm::vec4(0.0f)) << entry;
      }
    }
  }
  EXPECT_EQ(system.frame.liveCount, system.aliveCount);
  // This guards the test itself: the entry checks mean little unless the run reached overlapping
  // emissions. The two bursts in a row bring 40 on their own.
  EXPECT_GE(mostLive, 40); // two emissions lived at once
}
