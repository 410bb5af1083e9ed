// An enemy: a character whose every move is decided by the Lua function NextMove in
// "assets/lua/Enemy.lua", with a built-in fallback when the script fails.
#pragma once

#include "world/Attributes.h"
#include "world/CharacterObject.h"
#include "world/ScriptHost.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <memory>

// Where the enemy's script lives, relative to the working directory.
inline constexpr const char* enemyScriptPath = "assets/lua/Enemy.lua";

class Enemy : public CharacterObject {
public:
  // An enemy named "ENEMY" with 100 health and its own Lua state, which runs the script once.
  Enemy(const GameObject& description, btConvexShape* shape, double stepHeight, double walkSpeed);
  // Cuts the script off from the enemy before its state closes.
  ~Enemy() override;

  // Sets the object the enemy pursues.
  void setTarget(GameObject* newTarget);
  // Asks the script for this frame's move (or falls back), then steps.
  void nextMove(btDiscreteDynamicsWorld* world, float dt);
  // The script's move: turn a step towards the target, then walk by the input.
  void scriptMove(float x, float y, float z);
  // Turns the heading 0.01 radian towards the target.
  void turnTowardsTarget();
  // Takes damage; true when this hit killed the enemy. A dead enemy takes no more.
  bool takeDamage(int amount);
  // A last hop, no more collisions, and the death effects.
  void die();
  // A horizontal push along `direction`.
  void knockBack(glm::vec3 direction, float amount);

  GameObject* target = nullptr; // not owned
  std::unique_ptr<Attributes> attributes;
  ScriptHost script;

private:
  // Walks straight at the target when already facing it, else stands.
  void fallbackMove(glm::vec3 fromTarget);
};

// An enemy with a new capsule (radius, then height) from the description.
Enemy* createEnemy(const GameObject& description, double height, double capsuleRadius,
                   double stepHeight, double walkSpeed);

// The host function scripts call as _NextMove(enemy, x, y, z). It moves only the enemy that owns
// the calling Lua state, and only when the first argument is that enemy's own handle; a move that
// is not a finite number counts as 0.
int hostNextMove(lua_State* state);
