// Enemies moved by their Lua script.
#include "world/Enemy.h"

#include "log/LogSink.h"
#include "world/Physics.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The largest sideways or forward input a script may give: a hundred times a normal move. Beyond
// it a walk step would carry the enemy so far that its position stops being finite.
constexpr float largestScriptInput = 100.0f;

// A script's move input as the world may use it: not a finite number counts as 0, as a value
// that is not a number does, and finite ones are kept within the largest input.
float usableInput(float input) {
  return std::isfinite(input) ? std::clamp(input, -largestScriptInput, largestScriptInput) : 0.0f;
}

} // namespace

Enemy::Enemy(const GameObject& description, PhysicsWorld& physics, btConvexShape* shape,
             double stepHeight, double walkSpeed, const std::string& name, int health,
             const std::string& scriptPath)
    : CharacterObject(description, physics, shape, stepHeight, walkSpeed),
      attributes(std::make_unique<Attributes>(name, health, 3.0f)), scriptPath(scriptPath),
      deadShape(physics.emptyBox()) {
  this->name = attributes->name;
  ghost->setUserPointer(this);
  type = ObjectType::Enemy;
  script.owner = this;
  if (script.runFile(scriptPath)) {
    logSink() << "[LUA] Enemy Script loaded successfully!\n";
  } else {
    logSink() << "[LUA][ERROR] " << script.topText() << "\n";
  }
}

// The state closes after this body, running the scripts' finalisers, when the physics world may
// already have deleted the enemy's ghost: from here on _NextMove reaches nothing.
Enemy::~Enemy() { script.owner = nullptr; }

void Enemy::setTarget(GameObject* newTarget) { target = newTarget; }

void Enemy::nextMove(float dt) {
  if (target != nullptr) {
    const glm::vec3 fromTarget = getWorldPosition() - target->position;
    script.clearStack();
    if (!script.runFile(scriptPath)) {
      logSink() << "[LUA][ERROR] " << script.topText() << "\n";
    }
    // Leaves NextMove (or whatever the global holds) on the stack as the function to call.
    if (script.isFunction("NextMove")) script.registerFunction("_NextMove", hostNextMove);
    lua_pushlightuserdata(script.state, this);
    lua_pushnumber(script.state, fromTarget.x);
    lua_pushnumber(script.state, fromTarget.y);
    lua_pushnumber(script.state, fromTarget.z);
    if (!script.call(4, 0)) {
      // A script the host stopped (too many instructions, too much memory) would otherwise
      // fail without a word on why.
      if (script.stoppedByHost()) logSink() << "[LUA][ERROR] " << script.topText() << "\n";
      logSink() << "Could not process move, lua function did not execute successfully, going "
                   "with standard procedure.\n";
      fallbackMove(fromTarget);
    }
  }
  step(dt);
}

void Enemy::fallbackMove(glm::vec3 fromTarget) {
  const double fx = forward.x(), fy = forward.y(), fz = forward.z();
  const double dx = fromTarget.x, dy = fromTarget.y, dz = fromTarget.z;
  const double lengths = std::sqrt((fx * fx + fy * fy + fz * fz) * (dx * dx + dy * dy + dz * dz));
  // On the target itself the angle is undefined: that counts as not facing it.
  const double cosine = lengths > 0 ? std::clamp((fx * dx + fy * dy + fz * dz) / lengths, -1.0, 1.0)
                                    : std::nan("");
  const double angle = std::acos(cosine);
  walk(angle < 0.3 ? btVector3(0, 0, -1) : btVector3(0, 0, 0));
}

void Enemy::scriptMove(float x, float y, float z) {
  turnTowardsTarget();
  walk(btVector3(x, y, z));
}

void Enemy::turnTowardsTarget() {
  if (target == nullptr) return;
  const glm::vec3 fromTarget = getWorldPosition() - target->position;
  const float desired = std::atan2(fromTarget.x, fromTarget.z);
  rotateYaw(desired > yaw ? 0.01f : -0.01f);
}

bool Enemy::takeDamage(int amount) {
  if (!isVisible()) return false;
  attributes->health -= amount;
  if (attributes->health > 0) return false;
  die();
  return true;
}

void Enemy::die() {
  controller->jump(btVector3(1, 1, 1));
  ghost->setCollisionShape(deadShape);
  for (GameObject* effect : vfx) effect->triggerVfx();
}

void Enemy::knockBack(glm::vec3 direction, float amount) {
  direction.y = 0.0f;
  const glm::vec3 push = direction * amount;
  controller->jump(btVector3(push.x, push.y, push.z));
}

std::unique_ptr<Enemy> createEnemy(PhysicsWorld& physics, const GameObject& description, double height,
                                   double capsuleRadius, double stepHeight, double walkSpeed,
                                   const std::string& name, int health, const std::string& scriptPath) {
  auto* capsule = physics.makeShape<btCapsuleShape>(capsuleRadius, height);
  return std::make_unique<Enemy>(description, physics, capsule, stepHeight, walkSpeed, name, health,
                                 scriptPath);
}

int hostNextMove(lua_State* state) {
  const int arguments = lua_gettop(state);
  if (arguments != 4) {
    logSink() << "[LUA][ERROR] NextMove called with wrong number of arguments, expected: 4, got: "
              << arguments << "\n";
    return 0;
  }
  // The handle a script passes back is only compared with the state's own enemy, never
  // dereferenced: anything else moves nothing.
  auto* owner = static_cast<Enemy*>(ScriptHost::of(state).owner);
  if (owner == nullptr || lua_touserdata(state, 1) != owner) return 0;
  const auto z = static_cast<float>(lua_tonumber(state, 4));
  const auto y = static_cast<float>(lua_tonumber(state, 3));
  const auto x = static_cast<float>(lua_tonumber(state, 2));
  owner->scriptMove(usableInput(x), usableInput(y), usableInput(z));
  return 0;
}
