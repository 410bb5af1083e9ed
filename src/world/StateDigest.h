// The game state that a replay must reproduce, taken at the end of a frame: where the player, the
// enemy, the crate and the sword are and how fast they go, both health values, whether the enemy
// lives and whether the win picture shows. A demo stores it every so many frames and a replay
// compares, so that a replay that went its own way says where.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct Level;

// One body's place and speed, in the physics world's double precision.
struct BodyDigest {
  std::array<double, 3> position = {};
  std::array<double, 3> velocity = {};
};

struct StateDigest {
  BodyDigest player = {};
  BodyDigest enemy = {};
  BodyDigest crate = {};
  BodyDigest sword = {};
  std::int32_t playerHealth = 0;
  std::int32_t enemyHealth = 0;
  bool enemyAlive = false;
  bool winPictureShown = false;
};

// The level's state now; whether the win picture shows is the scene's to say.
StateDigest takeStateDigest(const Level& level, bool winPictureShown);

// What the first field that differs is, with both values ("the enemy's position: recorded
// (1, 2, 3), replayed (1, 2, 3.5)"); nothing when the two are the same to the bit.
std::optional<std::string> firstDifference(const StateDigest& recorded, const StateDigest& replayed);
