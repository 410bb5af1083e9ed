// Where the random numbers that a frame uses come from.
#include "world/Randomness.h"

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <random>

namespace {

// The seeded generators while a demo is recorded or replayed; nothing otherwise.
struct SeededSources {
  std::mt19937_64 damage;
  std::mt19937_64 particles;
  std::uint64_t scripts = 0;
  std::uint64_t scriptStatesSeeded = 0;
};
std::optional<SeededSources> seeded;

// A uniform float between the two bounds, whichever order they come in.
float uniformBetween(std::mt19937_64& generator, float a, float b) {
  std::uniform_real_distribution<float> distribution(std::min(a, b), std::max(a, b));
  return distribution(generator);
}

// Without seeds: a generator seeded once from the random device. Reading the device for every
// number cost a system call per particle spawned; no player can tell the two sources apart.
std::mt19937_64& unseededGenerator() {
  static std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32) |
                                   std::random_device{}()};
  return generator;
}

// Calls math.randomseed with the seed in argument 1, protected by the caller.
int callRandomSeed(lua_State* state) {
  const lua_Integer seed = lua_tointeger(state, 1);
  lua_getglobal(state, "math");
  if (lua_getfield(state, -1, "randomseed") != LUA_TFUNCTION) return 0;
  lua_pushinteger(state, seed);
  lua_call(state, 1, 0);
  return 0;
}

} // namespace

void seedRandomSources(const RandomSeeds& seeds) {
  seeded = SeededSources{std::mt19937_64(seeds.damage), std::mt19937_64(seeds.particles),
                         seeds.scripts, 0};
}

void unseedRandomSources() { seeded.reset(); }

RandomSeeds freshRandomSeeds() {
  std::random_device device;
  const auto draw = [&device] {
    return (static_cast<std::uint64_t>(device()) << 32) | static_cast<std::uint64_t>(device());
  };
  RandomSeeds seeds = {};
  seeds.damage = draw();
  seeds.particles = draw();
  seeds.scripts = draw();
  return seeds;
}

float randomDamageRoll(float a, float b) {
  return uniformBetween(seeded ? seeded->damage : unseededGenerator(), a, b);
}

float randomParticleFloat(float a, float b) {
  return uniformBetween(seeded ? seeded->particles : unseededGenerator(), a, b);
}

void seedScriptRandom(lua_State* state) {
  if (!seeded) return;
  const std::uint64_t seed = seeded->scripts + seeded->scriptStatesSeeded++;
  lua_pushcfunction(state, callRandomSeed);
  lua_pushinteger(state, static_cast<lua_Integer>(seed));
  // The state is new and its libraries the standard ones, but a call into Lua is protected.
  if (lua_pcall(state, 1, 0, 0) != LUA_OK) lua_pop(state, 1);
}
