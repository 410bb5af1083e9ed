// A level as data: what a level file says, read by readLevel (world/LevelFile.h) and built by
// the level's builder (world/Level.h). Paths are relative to the assets folder ("models/ship.fbx").
// Numbers keep the precision the game uses them in: places, angles and colours are single
// precision like the game objects', physics sizes and masses double like Bullet's.
#pragma once

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <vector>

// A model file and how the level adjusts its objects.
struct ModelDescription {
  std::string file; // relative to assets/, e.g. "models/ship.fbx"
  // Multiplied onto the root node's transformation, rotation (Euler angles) first, then scale:
  // how a model whose file stands it sideways is set upright.
  std::optional<glm::vec3> rootRotation;
  std::optional<glm::vec3> rootScale;
  int animation = 0;           // the animation its objects play
  bool invertMaterial = false; // material := (1, 1, 1, 2) - material, as the pirate is drawn
};

// A collision shape. A compound's parts are boxes and capsules, each at an offset.
struct ShapeDescription {
  enum class Kind { box, capsule, compound };
  Kind kind = Kind::box;
  glm::dvec3 halfExtents = glm::dvec3(0.0); // box
  double radius = 0.0;                      // capsule
  double height = 0.0;                      // capsule: the cylinder's height, caps not included
  glm::dvec3 offset = glm::dvec3(0.0);      // a compound part's place in the compound
  std::vector<ShapeDescription> parts;      // compound
};

// A rigid body: a shape with a mass (0: static) and where the body starts.
struct BodyDescription {
  ShapeDescription shape = {};
  double mass = 0.0;
  // Where the body starts; the thing's position when not given. A body that starts elsewhere
  // than its thing is drawn at the thing's position until the first physics step.
  std::optional<glm::dvec3> start;
  // A body that falls below this height is put back at its start (the crate pushed off the edge).
  std::optional<float> resetBelow;
};

// A placed object: a model or a box, or nothing drawn (a pivot), with or without a body.
struct PropDescription {
  std::string name;
  std::optional<ModelDescription> model;
  std::optional<glm::vec3> box;       // a box of this size, instead of a model
  glm::vec4 colour = glm::vec4(0.8f, 0.8f, 0.8f, 1.0f); // the box's
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 rotation = glm::vec3(0.0f); // Euler angles in radians
  glm::vec3 scale = glm::vec3(1.0f);
  std::optional<BodyDescription> body;
  // An earlier prop this one hangs below, by name (the bird circles its pivot).
  std::string parent;
};

// A particle emitter's look and motion.
struct ParticlesDescription {
  std::string name;
  glm::vec3 emitter = glm::vec3(0.0f);
  glm::vec3 minVelocity = glm::vec3(0.0f);
  glm::vec3 maxVelocity = glm::vec3(0.0f);
  glm::vec4 colour = glm::vec4(1.0f);
  float lifetime = 1.0f; // seconds
  float size = 0.1f;
  int perEmission = 10;
  glm::vec3 spread = glm::vec3(1.0f); // half-widths of the spawn box around the emitter
  bool emitting = true;               // from the start
};

// The player's sword.
struct SwordDescription {
  ModelDescription model = {};
  glm::vec3 handOffset = glm::vec3(2.5f, 0.0f, 0.0f); // where the hand is, from the player
  double mass = 0.5;
  glm::dvec3 flightHalfExtents = glm::dvec3(3.0, 0.5, 1.0); // the box it hits with while flying
  float minDamage = 1.3f;
  float maxDamage = 2.5f;
  float throwSpeed = 10.0f;
  float flightSeconds = 3.0f;
  ParticlesDescription hitSparks = {};
};

// The character the player steers, with its sword and jump effect.
struct PlayerDescription {
  ModelDescription model = {};
  glm::vec3 position = glm::vec3(0.0f); // its start, and where it respawns
  double capsuleRadius = 0.5;
  double capsuleHeight = 1.0;
  double stepHeight = 0.25;
  double walkSpeed = 0.15;
  double jumpSpeed = 25.0;
  int health = 100;
  SwordDescription sword = {};
  ParticlesDescription jumpParticles = {};
  // The script whose `spread` table gives the jump particles' spawn box.
  std::string spreadScript = "lua/ParticleSpread.lua";
};

// A kind of enemy: every enemy of the kind shares these.
struct EnemyKind {
  std::string name; // the kind's key in the level file
  ModelDescription model = {};
  std::string script = "lua/Enemy.lua"; // decides every move through NextMove
  double capsuleRadius = 1.0;
  double capsuleHeight = 1.0;
  double stepHeight = 0.25;
  double speed = 0.6;  // walk step per physics sub-step for a unit move
  int health = 100;
  int damage = 5;      // the player's health lost per frame of contact
};

// One enemy placed in the level.
struct EnemyDescription {
  std::string kind;   // an EnemyKind's name
  std::string name;   // "ENEMY" when not given
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 rotation = glm::vec3(0.0f);
  // Where the capsule starts; the position when not given. The script's first move sees the
  // position, later ones where the capsule is.
  std::optional<glm::dvec3> start;
};

// The level's lights: the shaders take two directional lights, two point lights and one spot
// light; a light the level leaves out is dark.
struct DirectionalLightDescription {
  glm::vec3 colour = glm::vec3(0.0f);
  glm::vec3 direction = glm::vec3(0.0f, -1.0f, 0.0f);
};
struct PointLightDescription {
  glm::vec3 colour = glm::vec3(0.0f);
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 attenuation = glm::vec3(1.0f, 0.0f, 0.0f); // constant, linear, quadratic
};
struct SpotLightDescription {
  glm::vec3 colour = glm::vec3(0.0f);
  glm::vec3 position = glm::vec3(0.0f);
  glm::vec3 direction = glm::vec3(0.0f, 0.0f, -1.0f);
  float outerAngle = 0.0f; // radians
  float innerAngle = 0.0f;
};
inline constexpr int levelDirectionalLights = 2;
inline constexpr int levelPointLights = 2;
inline constexpr int levelSpotLights = 1;
struct LightsDescription {
  std::vector<DirectionalLightDescription> directional; // at most levelDirectionalLights
  std::vector<PointLightDescription> point;             // at most levelPointLights
  std::vector<SpotLightDescription> spot;               // at most levelSpotLights
};

struct MusicDescription {
  std::string file; // none when empty
  float volume = 0.1f;
};

// One entry of the level's build list, built in file order.
struct ThingDescription {
  enum class Type { prop, player, enemy, particles };
  Type type = Type::prop;
  PropDescription prop = {};           // Type::prop
  PlayerDescription player = {};       // Type::player
  EnemyDescription enemy = {};         // Type::enemy
  ParticlesDescription particles = {}; // Type::particles
};

// The whole level.
struct LevelDescription {
  std::string name;
  PropDescription ground = {}; // built first, before the overlay
  std::vector<EnemyKind> kinds;
  std::vector<ThingDescription> things; // exactly one player; any number of the rest
  LightsDescription lights = {};
  MusicDescription music = {};
};
