// The combat rules: what a contact between the sword, an enemy and the player does, the player's
// health rule, and the per-frame scan of the physics contacts that applies them.
#pragma once

class btDiscreteDynamicsWorld;
class btPersistentManifold;

class GameObject;
class Enemy;
class ParticleSystem;
struct Scene;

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

// What the contact scan acts on besides the contacts.
struct ContactScene {
  Enemy* enemy = nullptr;   // pushed back by a hit that does not kill
  Scene* picture = nullptr; // shows the win picture on a kill
};

// Applies the combat rules to every contact manifold of the world, once a frame.
void scanContacts(ParticleSystem* hitParticles, float dt, const ContactScene& scene);
