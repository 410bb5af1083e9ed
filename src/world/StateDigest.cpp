// The game state that a replay must reproduce.
#include "world/StateDigest.h"

#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Level.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <cstring>
#include <sstream>

namespace {

std::array<double, 3> components(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

BodyDigest digestOf(const PhysicsObject& object) {
  return {components(object.bodyTransform.getOrigin()),
          components(object.body->getLinearVelocity())};
}

BodyDigest digestOf(const CharacterObject& character) {
  return {components(character.ghostTransform.getOrigin()),
          components(character.controller->getLinearVelocity())};
}

// Bitwise equality: a replay runs the same code on the same inputs, so anything else is a desync
// (and NaN stays equal to itself).
bool sameBits(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

std::string text(const std::array<double, 3>& v) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return out.str();
}

std::string difference(const std::string& what, const std::string& recorded,
                       const std::string& replayed) {
  return what + ": recorded " + recorded + ", replayed " + replayed;
}

} // namespace

StateDigest takeStateDigest(const Level& level, bool winPictureShown) {
  StateDigest digest = {};
  digest.player = digestOf(*level.player);
  digest.enemy = digestOf(*level.enemy);
  digest.crate = digestOf(*level.crate);
  digest.sword = digestOf(*level.sword);
  digest.playerHealth = playerAttributes.health;
  digest.enemyHealth = level.enemy->attributes->health;
  digest.enemyAlive = level.enemy->isVisible();
  digest.winPictureShown = winPictureShown;
  return digest;
}

std::optional<std::string> firstDifference(const StateDigest& recorded, const StateDigest& replayed) {
  const std::pair<const char*, const BodyDigest StateDigest::*> bodies[] = {
      {"the player", &StateDigest::player},
      {"the enemy", &StateDigest::enemy},
      {"the crate", &StateDigest::crate},
      {"the sword", &StateDigest::sword},
  };
  for (const auto& [name, member] : bodies) {
    const BodyDigest& a = recorded.*member;
    const BodyDigest& b = replayed.*member;
    if (!sameBits(a.position, b.position)) {
      return difference(std::string(name) + "'s position", text(a.position), text(b.position));
    }
    if (!sameBits(a.velocity, b.velocity)) {
      return difference(std::string(name) + "'s velocity", text(a.velocity), text(b.velocity));
    }
  }
  if (recorded.playerHealth != replayed.playerHealth) {
    return difference("the player's health", std::to_string(recorded.playerHealth),
                      std::to_string(replayed.playerHealth));
  }
  if (recorded.enemyHealth != replayed.enemyHealth) {
    return difference("the enemy's health", std::to_string(recorded.enemyHealth),
                      std::to_string(replayed.enemyHealth));
  }
  const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
  if (recorded.enemyAlive != replayed.enemyAlive) {
    return difference("whether the enemy lives", yesNo(recorded.enemyAlive),
                      yesNo(replayed.enemyAlive));
  }
  if (recorded.winPictureShown != replayed.winPictureShown) {
    return difference("whether the win picture shows", yesNo(recorded.winPictureShown),
                      yesNo(replayed.winPictureShown));
  }
  return std::nullopt;
}
