// The one level of the game: every game object with its model, place, body and role, built at
// start-up in a fixed order and kept until exit.
#pragma once

#include "audio/SoundEngine.h"
#include "render/Draw.h"

#include <glm/glm.hpp>

#include <array>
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
class ScriptHost;
class btBoxShape;
struct RenderedObject;
struct Scene;

// Where the level's files live, relative to the working directory.
inline constexpr const char* particleSpreadScriptPath = "assets/lua/ParticleSpread.lua";
inline constexpr const char* musicPath = "assets/audio/1918.mp3";

// Everything the level makes. Its render objects are the scene's: the lists point at them.
struct Level {
  // Made and released where the game objects' types are complete.
  Level();
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  RenderedObject* groundBox = nullptr;        // the ground's, the scene's first object
  std::vector<RenderedObject*> playerObjects; // the player's model
  std::vector<RenderedObject*> birdObjects;
  std::vector<RenderedObject*> swordObjects;
  std::vector<RenderedObject*> shipObjects;
  std::vector<RenderedObject*> enemyObjects;

  std::unique_ptr<PhysicsObject> ground;
  std::unique_ptr<PhysicsObject> crate; // "Tarrowbox"
  glm::vec3 crateStart = glm::vec3(3, 0, 1.5);
  std::unique_ptr<GameObject> bird;
  std::unique_ptr<GameObject> birdPivot;
  std::unique_ptr<CharacterObject> player;
  std::unique_ptr<btBoxShape> swordFlightShape;
  std::unique_ptr<PhysicsObject> sword;
  std::unique_ptr<GameObject> hand;
  std::unique_ptr<BigRangedSword> bigSword;
  std::unique_ptr<btBoxShape> shipHull;
  std::unique_ptr<PhysicsObject> ship;
  std::unique_ptr<Enemy> enemy;
  std::unique_ptr<ParticleSystem> shipSmoke;
  std::unique_ptr<ParticleObject> shipParticles;
  std::unique_ptr<GameObject> cameraParent; // "CAMERAPARENT"
  std::unique_ptr<GameObject> camera;       // "CAMERA"
  std::unique_ptr<ParticleSystem> jumpSystem;
  std::unique_ptr<ParticleObject> jumpParticles;
  std::unique_ptr<ParticleSystem> hitSparks;

  SoundEngine sound = {};
};

// The ground's render object, the first of the scene's all-objects list.
void createGroundObject(Scene& scene, Level& level);
// The game objects, bodies, models and lights, in the level's order, after the ground and the
// overlay objects are in the scene. The input handlers are installed next, then finishLevel.
void buildLevel(Scene& scene, Level& level);
// The rest of the level: the camera rig, the music and the jump particles.
void finishLevel(Scene& scene, Level& level, ScriptHost& scripts);
// Right before the first frame: the jump particles become the player's first effect, the hit
// sparks are made, the sword starts the game with a throw, and the scene gets the particle
// systems to draw.
void prepareFirstFrame(Scene& scene, Level& level);

// Reads the jump particles' spawn box from the spread script; each axis keeps 0.1 unless the
// script's `spread` table has the field, which then reads as a number (0 when it is none).
glm::vec3 readParticleSpread(ScriptHost& scripts);

// The game objects' updates of one frame, in the frame's order: the ground, the effects' camera,
// the player, the crate (put back when it has fallen), the jump particles at the player, the jump
// and hit particles, the enemy's scripted move, the ship and its smoke; then the particles' upload.
void updateLevel(Level& level, glm::vec4 eyePosition, const glm::mat4& viewProjection, float dt);

// Puts the crate back at its start once it has fallen below -50.
void resetCrateWhenFallen(Level& level);

// Copies what the particle systems' updates changed to the GPU: once a frame, after its wait.
void uploadParticles(Level& level);

// The objects that draw particles, in the order their systems are drawn: jump, ship, hits.
std::array<ParticleDraw, 3> particleDraws(const Level& level);

// Releases the particle systems' buffers: jump, ship smoke, then hit sparks.
void destroyParticleBuffers(Level& level);
