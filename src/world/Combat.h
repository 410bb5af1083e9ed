// The combat rules: what a contact between the sword, an enemy and the player does, the player's
// health rule, and the per-frame scan of the physics contacts that applies them.
#pragma once

class btDiscreteDynamicsWorld;
class btPersistentManifold;

class GameObject;
class ParticleSystem;

// What handleCollision did.
enum CollisionResult : int {
  nothingHappened = 0,
  enemyHit = 1,    // the weapon hit an enemy that survived (or was already dead)
  enemyKilled = 2, // the hit killed the enemy
};

// The rules for a contact between a and b; with trySwapped the pair is also tried as (b, a),
// without hit particles.
int handleCollision(GameObject* a, GameObject* b, btDiscreteDynamicsWorld* world, bool trySwapped,
                    ParticleSystem* hitParticles, btPersistentManifold* manifold);

// Keeps the player's health within [0, max]; a player without health respawns with full health.
void applyPlayerHealthRule();

// Applies the combat rules to every contact manifold of the world, once a frame: an enemy hit
// that survives is pushed back. The number of enemies the frame's hits killed.
int scanContacts(btDiscreteDynamicsWorld* world, ParticleSystem* hitParticles, float dt);
