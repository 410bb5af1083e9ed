// The one level of the game: its updates of a frame, and its release at exit.
#include "world/Level.h"

#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/ParticleObject.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/Weapon.h"

#include <btBulletDynamicsCommon.h>

Level::Level() = default;
Level::~Level() = default;

void updateLevel(Level& level, glm::vec4 eyePosition, const glm::mat4& viewProjection, float dt) {
  level.ground->step(dt);
  for (ParticleObject* effect : {level.jumpParticles.get(), level.shipParticles.get()}) {
    effect->cameraPosition = eyePosition;
    effect->viewProjection = viewProjection;
  }
  level.player->step(dt);
  level.crate->step(dt);
  resetCrateWhenFallen(level);
  level.jumpSystem->emitterPosition = level.player->position;
  level.jumpSystem->update(eyePosition, viewProjection, dt);
  level.hitSparks->update(eyePosition, viewProjection, dt);
  level.enemy->nextMove(physicsWorld(), dt);
  level.ship->step(dt);
  level.shipParticles->step(dt);
  uploadParticles(level);
}

void resetCrateWhenFallen(Level& level) {
  if (level.crate->position.y < -50.0f) level.crate->setBodyOrigin(
        btVector3(level.crateStart.x, level.crateStart.y, level.crateStart.z));
}

void uploadParticles(Level& level) {
  for (ParticleSystem* system : {level.jumpSystem.get(), level.shipSmoke.get(), level.hitSparks.get()}) {
    system->upload();
  }
}

std::array<ParticleDraw, 3> particleDraws(const Level& level) {
  return {level.jumpSystem->draw(), level.shipSmoke->draw(), level.hitSparks->draw()};
}

void destroyParticleBuffers(Level& level) {
  for (ParticleSystem* system : {level.jumpSystem.get(), level.shipSmoke.get(), level.hitSparks.get()}) {
    if (system != nullptr) system->destroyBuffers();
  }
}
