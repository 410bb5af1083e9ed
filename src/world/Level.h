// The one level of the game: every game object with its model, place, body and role, built at
// start-up in a fixed order and kept until exit.
#pragma once

#include "VkUtils/RenderContext.h"
#include "VkUtils/VkUtils.h"
#include "audio/SoundEngine.h"
#include "render/Lights.h"
#include "render/RenderedObject.h"
#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/ParticleObject.h"
#include "world/Particles.h"
#include "world/PhysicsObject.h"
#include "world/ScriptHost.h"
#include "world/Weapon.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

// Where the level's files live, relative to the working directory.
inline constexpr const char* particleSpreadScriptPath = "assets/lua/ParticleSpread.lua";
inline constexpr const char* musicPath = "assets/audio/1918.mp3";

// Everything the level makes. Render objects live in `renderObjects`, whose elements never move;
// the lists hold non-owning pointers into it.
struct Level {
  std::deque<RenderedObject> renderObjects;
  std::vector<RenderedObject*> allObjects;    // draw order: creation order
  std::vector<RenderedObject*> playerObjects; // the player's model
  std::vector<RenderedObject*> birdObjects;
  std::vector<RenderedObject*> swordObjects;
  std::vector<RenderedObject*> shipObjects;
  std::vector<RenderedObject*> enemyObjects;

  std::unique_ptr<PhysicsObject> ground;
  std::unique_ptr<PhysicsObject> crate; // "Tarrowbox"
  btVector3 crateStart = btVector3(3, 0, 1.5);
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

  SceneLights lights = {};
  SoundEngine sound = {};
};

// The ground's render object, the first of the all-objects list.
void createGroundObject(const RenderContext& context, Level& level);
// The game objects, bodies, models and lights, in the level's order, after the ground and the
// overlay objects are in the list. The input handlers are installed next, then finishLevel.
void buildLevel(const RenderContext& context, Level& level);
// The rest of the level: the camera rig, the music and the jump particles.
void finishLevel(const RenderContext& context, Level& level, ScriptHost& scripts);
// Right before the first frame: the jump particles become the player's first effect, the hit
// sparks are made, and the sword starts the game with a throw.
void prepareFirstFrame(const RenderContext& context, Level& level);

// Reads the jump particles' spawn box from the spread script; each axis keeps 0.1 unless the
// script's `spread` table has the field, which then reads as a number (0 when it is none).
glm::vec3 readParticleSpread(ScriptHost& scripts);

// Puts the crate back at its start once it has fallen below -50.
void resetCrateWhenFallen(Level& level);

// Copies what the particle systems' updates changed to the GPU: once a frame, after its wait.
void uploadParticles(Level& level);

// The objects that draw particles, in the order their systems are drawn: jump, ship, hits.
std::array<ParticleDraw, 3> particleDraws(const Level& level);

// Releases the particle systems' buffers: jump, ship smoke, then hit sparks.
void destroyParticleBuffers(Level& level);
// Releases every render object's buffers, in list order; the number released.
int destroyRenderObjects(VkDevice device, Level& level);
