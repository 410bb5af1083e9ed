// A level: its updates of a frame, its rules and its state.
#include "world/Level.h"

#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/ParticleObject.h"
#include "world/Particles.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/StateDigest.h"
#include "world/Weapon.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

// Defaulted here because destroying the unique_ptr members needs the full types, which the header
// only declares.
Level::Level() = default;
Level::~Level() = default;

// Runs only after prepareFirstFrame: the jump particles, the hit sparks and the player are
// dereferenced without a null check.
void updateLevel(Level& level, glm::vec4 eyePosition, const glm::mat4& viewProjection, float dt) {
  if (level.groundBody != nullptr) level.groundBody->step(dt);
  // The camera is set before the player steps, because jumpParticles is among the player's effects
  // and updateChildren steps those.
  level.jumpParticles->cameraPosition = eyePosition;
  level.jumpParticles->viewProjection = viewProjection;
  for (const auto& emitter : level.emitters) {
    emitter->cameraPosition = eyePosition;
    emitter->viewProjection = viewProjection;
  }
  level.player->step(dt);
  for (PhysicsObject* prop : level.movingProps) prop->step(dt);
  resetFallenProps(level);
  // Taken after the player's step, so the emitter follows this frame's position.
  level.jumpSystem->emitterPosition = level.player->position;
  level.jumpSystem->update(eyePosition, viewProjection, dt);
  level.hitSparks->update(eyePosition, viewProjection, dt);
  for (const auto& enemy : level.enemies) enemy->nextMove(dt);
  for (PhysicsObject* prop : level.staticProps) prop->step(dt);
  for (const auto& emitter : level.emitters) emitter->step(dt);
}

void resetFallenProps(Level& level) {
  for (const PropReset& reset : level.resets) {
    // The comparison is strict: with below = -10, a prop at -10 stays and one at -10.5 goes back.
    if (reset.prop->position.y < reset.below) {
      reset.prop->setBodyOrigin(btVector3(reset.start.x, reset.start.y, reset.start.z));
    }
  }
}

bool allEnemiesDead(const Level& level) {
  // none_of is true for an empty list, hence the separate test. An enemy counts as dead once none
  // of its render objects is visible.
  return !level.enemies.empty() &&
         std::none_of(level.enemies.begin(), level.enemies.end(),
                      [](const auto& enemy) { return enemy->isVisible(); });
}

namespace {

std::array<double, 3> components(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

BodyDigest digestOf(const std::string& name, const PhysicsObject& object) {
  return {name, components(object.bodyTransform.getOrigin()),
          components(object.body->getLinearVelocity())};
}

// A character's place comes from its ghost object and its velocity from the controller, as no
// rigid body is read for it.
BodyDigest digestOf(const std::string& name, const CharacterObject& character) {
  return {name, components(character.ghostTransform.getOrigin()),
          components(character.controller->getLinearVelocity())};
}

} // namespace

StateDigest takeStateDigest(const Level& level, bool won) {
  StateDigest digest = {};
  // The order is fixed: player, enemies, props with mass, sword. Enemy i is therefore bodies[i +
  // 1] and enemies[i].
  digest.bodies.push_back(digestOf("the player", *level.player));
  const bool oneEnemy = level.enemies.size() == 1;
  for (std::size_t i = 0; i < level.enemies.size(); ++i) {
    const Enemy& enemy = *level.enemies[i];
    // A single enemy is "the enemy"; with two they are "enemy 1" and "enemy 2".
    digest.bodies.push_back(digestOf(oneEnemy ? "the enemy" : "enemy " + std::to_string(i + 1), enemy));
    digest.enemies.push_back({enemy.attributes->health, enemy.isVisible()});
  }
  for (const PhysicsObject* prop : level.movingProps) digest.bodies.push_back(digestOf(prop->name, *prop));
  digest.bodies.push_back(digestOf("the sword", *level.sword));
  digest.playerHealth = playerAttributes.health;
  digest.winPictureShown = won;
  return digest;
}

std::vector<const ParticleFrame*> particlesInDrawOrder(const Level& level) {
  // The pointers lead into systems the level owns, so they hold only while those systems exist.
  std::vector<const ParticleFrame*> frames = {&level.jumpSystem->frame};
  for (const auto& system : level.emitterSystems) frames.push_back(&system->frame);
  frames.push_back(&level.hitSparks->frame);
  return frames;
}
