// A level: every game object with its model, place, body and role, built at start-up from the
// level's description (a level file) in its order, and kept until exit. The level owns its
// objects; the physics world owns their bodies and the scene their render objects.
#pragma once

#include "audio/SoundEngine.h"
#include "world/LevelDescription.h"

#include <glm/glm.hpp>

#include <memory>
#include <vector>

// The level's game objects are only named here: the code that works on them includes their
// headers (and Bullet's and Lua's), the game's entry does not.
class BigRangedSword;
class CharacterObject;
class Enemy;
class GameObject;
class ParticleObject;
class ParticleSystem;
class PhysicsObject;
class PhysicsWorld;
class Picture;
class ScriptHost;
struct ParticleFrame;
struct SceneObject;
struct StateDigest;

// A prop with mass that is put back at its start once it falls below a height.
struct PropReset {
  PhysicsObject* prop = nullptr; // the level's
  glm::dvec3 start = glm::dvec3(0.0);
  float below = 0.0f;
};

// Everything the level makes. Its drawn objects are the picture's: the lists point at them.
struct Level {
  // Made and released where the game objects' types are complete.
  Level();
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  LevelDescription description;

  std::vector<SceneObject*> groundObjects; // the ground's box or model, the picture's first objects
  std::unique_ptr<GameObject> ground;
  PhysicsObject* groundBody = nullptr; // the ground, when it has a body

  // Every prop in the file's order; the lists below point into it.
  std::vector<std::unique_ptr<GameObject>> props;
  std::vector<PhysicsObject*> movingProps; // props with mass, in the file's order
  std::vector<PhysicsObject*> staticProps; // props with a body without mass
  std::vector<PropReset> resets;

  std::vector<SceneObject*> playerObjects; // the player's model
  std::unique_ptr<CharacterObject> player;
  std::unique_ptr<PhysicsObject> sword;
  std::unique_ptr<GameObject> hand;
  std::unique_ptr<BigRangedSword> bigSword;

  std::vector<std::unique_ptr<Enemy>> enemies; // in the file's order

  // The particle emitters of the file, each with the object that steps it.
  std::vector<std::unique_ptr<ParticleSystem>> emitterSystems;
  std::vector<std::unique_ptr<ParticleObject>> emitters;

  std::unique_ptr<GameObject> cameraParent; // "CAMERAPARENT"
  std::unique_ptr<GameObject> camera;       // "CAMERA"
  std::unique_ptr<ParticleSystem> jumpSystem;
  std::unique_ptr<ParticleObject> jumpParticles;
  std::unique_ptr<ParticleSystem> hitSparks;

  SoundEngine sound = {};
};

// The ground's box or model, the first objects of the picture.
void createGroundObject(Picture& picture, Level& level);
// The level's things in the file's order (props, the player with its sword, enemies, particle
// emitters), then its lights, after the ground and the overlay objects are in the picture. The
// input handlers are installed next, then finishLevel.
void buildLevel(Picture& picture, PhysicsWorld& physics, Level& level);
// The rest of the level: the camera rig, the music and the jump particles.
void finishLevel(Level& level, ScriptHost& scripts);
// Right before the first frame: the jump particles become the player's first effect, the hit
// sparks are made, the sword starts the game with a throw, and the picture gets the particle
// systems to draw.
void prepareFirstFrame(Picture& picture, Level& level);

// Reads the jump particles' spawn box from the spread script; each axis keeps 0.1 unless the
// script's `spread` table has the field, which then reads as a number (0 when it is none).
glm::vec3 readParticleSpread(ScriptHost& scripts, const std::string& scriptPath);

// The game objects' updates of one frame, in the frame's order: the ground, the player, the props
// with mass (put back when they have fallen), the jump particles at the player, the jump and hit
// particles, each enemy's scripted move, the props without mass, the particle emitters.
void updateLevel(Level& level, glm::vec4 eyePosition, const glm::mat4& viewProjection, float dt);

// Puts every prop that has fallen below its height back at its start.
void resetFallenProps(Level& level);

// Whether every enemy of the level is dead; never in a level without enemies.
bool allEnemiesDead(const Level& level);

// The level's state now, for demos: the player, each enemy, each prop with mass and the sword.
StateDigest takeStateDigest(const Level& level, bool won);

// The particle systems in the order they are drawn: the jump particles, the emitters in the
// file's order, the hit sparks.
std::vector<const ParticleFrame*> particlesInDrawOrder(const Level& level);
