// The combat rules and the contact scan.
#include "world/Combat.h"

#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/Particles.h"
#include "world/Player.h"
#include "world/Weapon.h"

#include <algorithm>

// Turns physics contacts into damage, kills and knock-back. scanContacts walks the dispatcher's
// manifolds, finds the two game objects through their user pointers and lets handleCollision
// decide by their types. Player damage is only subtracted from the shared playerAttributes here;
// applyPlayerHealthRule, a separate call, turns a value at or below zero into a respawn.
int handleCollision(GameObject* a, GameObject* b, btDiscreteDynamicsWorld* world, bool trySwapped,
                    ParticleSystem* hitParticles, btPersistentManifold* /*manifold*/) {
  if (a == nullptr || b == nullptr) return nothingHappened;
  if (a->type == ObjectType::Weapon && b->type == ObjectType::Enemy) {
    if (hitParticles != nullptr) {
      hitParticles->emitterPosition = b->getWorldPosition();
      hitParticles->burst(0.0f); // emission does not depend on the time step
    }
    // The player's weapon sets the damage; truncated, bounds 1.3 and 2.5 deal 1 or 2.
    const bool armed = player != nullptr && player->weapon != nullptr;
    const int damage = armed ? static_cast<int>(player->weapon->randomDamage()) : 0;
    auto* enemy = static_cast<Enemy*>(b);
    if (enemy->takeDamage(damage)) {
      // Hiding the enemy also marks it dead: takeDamage returns false for an invisible enemy, so
      // later contacts cannot kill it twice.
      enemy->setVisible(false);
      enemy->setVfxVisible(true);
      return enemyKilled;
    }
    return enemyHit;
  }
  if (a->type == ObjectType::Enemy && b->type == ObjectType::Character) {
    // Charged for each such contact at every scan: at the default 5, health 12 goes to 7, 2, then
    // -3.
    playerAttributes.health -= static_cast<Enemy*>(a)->contactDamage;
  }
  // Passing false ends the recursion after one swap.
  if (trySwapped) return handleCollision(b, a, world, false, nullptr, nullptr);
  return nothingHappened;
}

void applyPlayerHealthRule() {
  // A health of -3 becomes 0 and so leads to the respawn; one above the maximum is cut to it.
  playerAttributes.health = std::clamp(playerAttributes.health, 0, playerAttributes.maxHealth);
  if (playerAttributes.health <= 0) {
    player->respawn();
    playerAttributes.health = playerAttributes.maxHealth;
  }
}

int scanContacts(btDiscreteDynamicsWorld* world, ParticleSystem* hitParticles, float dt) {
  int kills = 0;
  btDispatcher* dispatcher = world->getDispatcher();
  const int manifolds = dispatcher->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
    auto* a = static_cast<GameObject*>(manifold->getBody0()->getUserPointer());
    auto* b = static_cast<GameObject*>(manifold->getBody1()->getUserPointer());
    const int contacts = manifold->getNumContacts();
    float impulse = 0.0f;
    for (int c = 0; c < contacts; ++c) {
      impulse += static_cast<float>(manifold->getContactPoint(c).getAppliedImpulse());
    }
    // Bullet can keep a manifold for a pair that is merely close, with no contact points; that is
    // no hit.
    if (contacts <= 0) continue;
    const int result = handleCollision(a, b, world, true, hitParticles, manifold);
    if (result == enemyHit) {
      // The enemy the sword hit, whichever side of the contact it is on.
      auto* hit = static_cast<Enemy*>(a->type == ObjectType::Enemy ? a : b);
      const glm::vec3 direction(a->forward.x(), a->forward.y(), a->forward.z());
      // Impulses of 2 and 3 with dt 0.016 give a push of 0.08.
      hit->knockBack(direction, impulse * dt);
    }
    if (result == enemyKilled) ++kills;
  }
  return kills;
}
