// Where the random numbers that a frame uses come from. By default they come from a generator
// seeded once from the system's random device and every script state seeds itself as Lua does;
// a recorded or replayed demo seeds them instead, so that the same frames give the same game.
#pragma once

#include <cstdint>

struct lua_State;

// The seeds of every random source a frame draws from.
struct RandomSeeds {
  std::uint64_t damage = 0;    // the sword's damage rolls
  std::uint64_t particles = 0; // where particles spawn and how fast they go
  std::uint64_t scripts = 0;   // math.random of the scripts: the n-th state made gets scripts + n
};

// From here on every source draws from its seed.
void seedRandomSources(const RandomSeeds& seeds);
// Back to the random device and Lua's own seeding.
void unseedRandomSources();
// Seeds from the random device, for a recording that has no seeds of its own yet.
RandomSeeds freshRandomSeeds();

// A damage roll, uniform in [min(a, b), max(a, b)].
float randomDamageRoll(float a, float b);
// A particle's random number, uniform in [min(a, b), max(a, b)].
float randomParticleFloat(float a, float b);
// Seeds math.random of a new script state when the sources are seeded; nothing otherwise.
void seedScriptRandom(lua_State* state);
