// An enemy: a character whose every move is decided by the Lua function NextMove of its kind's
// script ("assets/lua/Enemy.lua" for the pirate), with a built-in fallback when the script fails.
#pragma once

#include "world/Attributes.h"
#include "world/CharacterObject.h"
#include "world/ScriptHost.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <memory>
#include <string>

// Where the shipped enemy's script lives, relative to the working directory.
inline constexpr const char* enemyScriptPath = "assets/lua/Enemy.lua";

class PhysicsWorld;

class Enemy : public CharacterObject {
public:
  // An enemy named `name` with `health` and its own Lua state, which runs the script once. A dead
  // enemy's ghost takes the physics world's empty box.
  Enemy(const GameObject& description, PhysicsWorld& physics, btConvexShape* shape, double stepHeight,
        double walkSpeed, const std::string& name = "ENEMY", int health = 100,
        const std::string& scriptPath = enemyScriptPath);
  // Cuts the script off from the enemy before its state closes.
  ~Enemy() override;

  // Sets the object the enemy pursues.
  void setTarget(GameObject* newTarget);
  // Asks the script for this frame's move (or falls back), then steps.
  void nextMove(float dt);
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
  int contactDamage = 5;        // the player's health a frame of contact costs
  std::string scriptPath;       // relative to the working directory
  btCollisionShape* deadShape = nullptr; // the physics world's empty box
  ScriptHost script;

private:
  // Walks straight at the target when already facing it, else stands.
  void fallbackMove(glm::vec3 fromTarget);
};

// An enemy on a new capsule (radius, then height) of the physics world, from the description.
std::unique_ptr<Enemy> createEnemy(PhysicsWorld& physics, const GameObject& description, double height,
                                   double capsuleRadius, double stepHeight, double walkSpeed,
                                   const std::string& name = "ENEMY", int health = 100,
                                   const std::string& scriptPath = enemyScriptPath);

// The host function scripts call as _NextMove(enemy, x, y, z). It moves only the enemy that owns
// the calling Lua state, and only when the first argument is that enemy's own handle; a move that
// is not a finite number counts as 0.
int hostNextMove(lua_State* state);
