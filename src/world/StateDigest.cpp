// The game state that a replay must reproduce.
#include "world/StateDigest.h"

#include <cstring>
#include <sstream>

namespace {

// Bitwise equality: a replay runs the same code on the same inputs, so anything else is a desync
// (and NaN stays equal to itself).
bool sameBits(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // The comparison covers all 24 bytes of the three doubles, which is stricter than ==: 0.0 and
  // -0.0 count as different here, although == would call them equal.
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

std::string text(const std::array<double, 3>& v) {
  std::ostringstream out;
  // Seventeen significant digits tell any two different finite doubles apart; with the stream's
  // default of six, values that differ only in their last bits would print alike and the message
  // would show no difference.
  out.precision(17);
  out << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return out.str();
}

std::string difference(const std::string& what, const std::string& recorded,
                       const std::string& replayed) {
  return what + ": recorded " + recorded + ", replayed " + replayed;
}

// "1 body", "4 bodies".
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::optional<std::string> firstDifference(const StateDigest& recorded, const StateDigest& replayed) {
  // Both counts are checked before the loops below, which use one index for both digests and would
  // read past the end of a shorter recorded list.
  if (recorded.bodies.size() != replayed.bodies.size()) {
    return "the recorded digest holds " + counted(recorded.bodies.size(), "body", "bodies") +
           ", the replayed " + std::to_string(replayed.bodies.size());
  }
  if (recorded.enemies.size() != replayed.enemies.size()) {
    return "the recorded digest holds " + counted(recorded.enemies.size(), "enemy", "enemies") +
           ", the replayed " + std::to_string(replayed.enemies.size());
  }
  // The first mismatch returns at once, so an earlier body's velocity is reported ahead of a later
  // body's position, and any body ahead of the healths.
  for (std::size_t i = 0; i < replayed.bodies.size(); ++i) {
    const BodyDigest& a = recorded.bodies[i];
    const BodyDigest& b = replayed.bodies[i];
    // Only the replayed name is used, since a demo stores none; an unnamed body at index 0 is
    // called "body 1".
    const std::string name = b.name.empty() ? "body " + std::to_string(i + 1) : b.name;
    if (!sameBits(a.position, b.position)) {
      return difference(name + "'s position", text(a.position), text(b.position));
    }
    if (!sameBits(a.velocity, b.velocity)) {
      return difference(name + "'s velocity", text(a.velocity), text(b.velocity));
    }
  }
  if (recorded.playerHealth != replayed.playerHealth) {
    return difference("the player's health", std::to_string(recorded.playerHealth),
                      std::to_string(replayed.playerHealth));
  }
  const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
  // A lone enemy reads "the enemy's health"; with two, the first reads "enemy 1's health".
  const bool several = replayed.enemies.size() > 1;
  for (std::size_t i = 0; i < replayed.enemies.size(); ++i) {
    const EnemyDigest& a = recorded.enemies[i];
    const EnemyDigest& b = replayed.enemies[i];
    const std::string enemy = several ? "enemy " + std::to_string(i + 1) : "the enemy";
    if (a.health != b.health) {
      return difference(enemy + "'s health", std::to_string(a.health), std::to_string(b.health));
    }
    if (a.alive != b.alive) {
      return difference("whether " + enemy + " lives", yesNo(a.alive), yesNo(b.alive));
    }
  }
  if (recorded.winPictureShown != replayed.winPictureShown) {
    return difference("whether the win picture shows", yesNo(recorded.winPictureShown),
                      yesNo(replayed.winPictureShown));
  }
  // Names are never compared, so digests that differ only in them end up here as equal.
  return std::nullopt;
}
