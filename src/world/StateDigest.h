// The game state that a replay must reproduce, taken at the end of a frame: where every body that
// moves is and how fast it goes (the player, every enemy, every prop that falls, the sword), the
// player's health, each enemy's health and life, and whether the win picture shows. A demo stores
// it every so many frames and a replay compares, so that a replay that went its own way says where.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One body's place and speed, in the physics world's double precision.
struct BodyDigest {
  std::string name; // how a difference names it ("the player"); not part of a demo
  std::array<double, 3> position = {};
  std::array<double, 3> velocity = {};
};

// One enemy's health and whether it lives.
struct EnemyDigest {
  std::int32_t health = 0;
  bool alive = false;
};

struct StateDigest {
  // In the level's order: the player, each enemy, each prop with mass, the sword.
  std::vector<BodyDigest> bodies;
  std::vector<EnemyDigest> enemies; // in the level's order
  std::int32_t playerHealth = 0;
  bool winPictureShown = false;
};

// What the first field that differs is, with both values ("the enemy's position: recorded
// (1, 2, 3), replayed (1, 2, 3.5)"), or that the two hold different numbers of bodies or enemies;
// nothing when the two are the same to the bit. Bodies are named by the replayed digest's names.
std::optional<std::string> firstDifference(const StateDigest& recorded, const StateDigest& replayed);
