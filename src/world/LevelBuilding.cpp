// Building a level from its description, in the description's order, at start-up.
#include "world/Level.h"

#include "log/LogSink.h"
#include "render/Picture.h"
#include "world/CharacterObject.h"
#include "world/Enemy.h"
#include "world/ParticleObject.h"
#include "world/Particles.h"
#include "world/Physics.h"
#include "world/PhysicsObject.h"
#include "world/Player.h"
#include "world/ScriptHost.h"
#include "world/Weapon.h"

#include <btBulletDynamicsCommon.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Half a turn as the level's camera rig writes it, in single precision.
constexpr float pi = 3.1415925f;

// The camera distance the rig is hung at; scrolling changes the view later, not the rig.
constexpr float initialCameraDistance = 5.0f;

// The files a level names are relative to the assets folder.
std::string assetPath(const std::string& file) { return "assets/" + file; }

// Points are doubles in the description; Bullet's btScalar is a float unless it is built for
// double precision.
btVector3 toBullet(glm::dvec3 point) { return btVector3(point.x, point.y, point.z); }

// A transform at `origin`, unrotated.
btTransform placedAt(const btVector3& origin) {
  // btTransform's default constructor leaves its values unset, so the identity has to be written
  // before the origin.
  btTransform transform;
  transform.setIdentity();
  transform.setOrigin(origin);
  return transform;
}

// A description: name, render objects, position, Euler angles and scale.
GameObject describe(const std::string& name, const std::vector<SceneObject*>& objects,
                    glm::vec3 position = glm::vec3(0.0f), glm::vec3 angles = glm::vec3(0.0f),
                    glm::vec3 scale = glm::vec3(1.0f)) {
  // This constructor updates the transform, so the render objects already have their matrix when
  // it returns, even if the object is never stepped.
  return GameObject(name, objects, position, angles, scale);
}

// Imports a model and makes the level's adjustments to its objects.
std::vector<SceneObject*> addAdjustedModel(Picture& picture, const ModelDescription& model) {
  std::vector<SceneObject*> objects = picture.addModel(assetPath(model.file));
  for (SceneObject* object : objects) {
    object->animationIndex = model.animation;
    if (model.rootRotation) {
      // Multiplying on the right applies the new rotation before the model's own root
      // transformation. The scale below is multiplied in after it, so it acts first of all, along
      // the model's unrotated axes.
      object->rootTransformation *= makeModelMatrix({0, 0, 0}, {1, 1, 1}, *model.rootRotation);
    }
    if (model.rootScale) object->rootTransformation *= glm::scale(glm::mat4(1.0f), *model.rootScale);
    // Inverts the colour and keeps an opaque w: (0.2, 0, 1, 1) becomes (0.8, 1, 0, 1), since 2 - 1
    // is 1.
    if (model.invertMaterial) object->material = glm::vec4(1, 1, 1, 2) - object->material;
  }
  return objects;
}

// A shape of the physics world; a compound's parts are made with it.
btCollisionShape* makeShape(PhysicsWorld& physics, const ShapeDescription& shape) {
  switch (shape.kind) {
  case ShapeDescription::Kind::box:
    return physics.makeShape<btBoxShape>(toBullet(shape.halfExtents));
  case ShapeDescription::Kind::capsule:
    // Bullet's height is the distance between the centres of the two end spheres, so radius 0.5
    // and height 1 make a capsule 2 tall.
    return physics.makeShape<btCapsuleShape>(shape.radius, shape.height);
  case ShapeDescription::Kind::compound: {
    auto* compound = physics.makeShape<btCompoundShape>(true, 0);
    for (const ShapeDescription& part : shape.parts) {
      // Parts are moved by their offset but never rotated. The offset is read only here, so it has
      // no effect on a shape that is not part of a compound.
      compound->addChildShape(placedAt(toBullet(part.offset)), makeShape(physics, part));
    }
    return compound;
  }
  }
  // Reached only for a kind that is none of the three above.
  return nullptr;
}

// Where a body starts: where the description says, else at its object.
glm::dvec3 bodyStart(const BodyDescription& body, glm::vec3 position) {
  // The fallback widens the object's single-precision position, so both cases yield doubles.
  return body.start.value_or(glm::dvec3(position));
}

// The ground: a rigid body (a static one in the shipped levels), or only drawn when the level
// gives it no body.
void addGround(PhysicsWorld& physics, Level& level) {
  const PropDescription& ground = level.description.ground;
  const GameObject description =
      describe(ground.name, level.groundObjects, ground.position, ground.rotation, ground.scale);
  // Without a body groundBody stays null, and updateLevel then skips the ground's step.
  if (!ground.body) {
    level.ground = std::make_unique<GameObject>(description);
    return;
  }
  const BodyDescription& body = *ground.body;
  btRigidBody* rigidBody = physics.makeRigidBody(body.mass, makeShape(physics, body.shape),
                                                 placedAt(toBullet(bodyStart(body, ground.position))));
  physics.dynamics()->addRigidBody(rigidBody);
  auto object = std::make_unique<PhysicsObject>(description, rigidBody);
  // The plain pointer is taken before the move; ownership changes hands but the object stays at
  // the same address.
  level.groundBody = object.get();
  level.ground = std::move(object);
}

// A prop: its model or box, and its body. Props with mass fall and are stepped before the
// enemies; props without mass are collision objects of the static group, which collide with
// every group but their own.
void addProp(Picture& picture, PhysicsWorld& physics, Level& level, const PropDescription& prop) {
  // A model and a box may both be given, in which case the prop draws both; with neither it has no
  // render objects.
  std::vector<SceneObject*> objects;
  if (prop.model) objects = addAdjustedModel(picture, *prop.model);
  if (prop.box) objects.push_back(picture.addBox(*prop.box, prop.position, prop.colour));
  const GameObject description = describe(prop.name, objects, prop.position, prop.rotation, prop.scale);
  if (prop.body) {
    const BodyDescription& body = *prop.body;
    const glm::dvec3 start = bodyStart(body, prop.position);
    btRigidBody* rigidBody =
        physics.makeRigidBody(body.mass, makeShape(physics, body.shape), placedAt(toBullet(start)));
    auto object = std::make_unique<PhysicsObject>(description, rigidBody);
    // The mass decides which list the prop joins, and so whether updateLevel steps it before or
    // after the enemies.
    if (body.mass > 0.0) {
      physics.dynamics()->addRigidBody(rigidBody);
      level.movingProps.push_back(object.get());
      // Only props with mass can be put back; a reset height on a prop without mass is not used.
      // The start kept here is the body's, which can differ from the drawn position.
      if (body.resetBelow) level.resets.push_back({object.get(), start, *body.resetBelow});
    } else {
      // Group 2 is Bullet's static bit, and -3 has every bit set except that one. Two such props
      // do not meet, because 2 & -3 is 0.
      physics.dynamics()->addCollisionObject(rigidBody, 2, -3);
      level.staticProps.push_back(object.get());
    }
    level.props.push_back(std::move(object));
  } else {
    level.props.push_back(std::make_unique<GameObject>(description));
  }
  // Parents are found by name among the props built so far, so a parent must be listed before its
  // children. The first match wins, and a name that matches nothing leaves the prop without a
  // parent.
  if (prop.parent.empty()) return;
  for (const auto& earlier : level.props) {
    // The new prop is already in the list, so it has to be excluded or it could become its own
    // parent when the names are equal.
    if (earlier->name == prop.parent && earlier != level.props.back()) {
      earlier->addChild(level.props.back().get());
      return;
    }
  }
}

// Needs level.player, because the hand and the weapon are attached to it at the end.
void addSword(Picture& picture, PhysicsWorld& physics, Level& level, const SwordDescription& sword) {
  const std::vector<SceneObject*> objects = addAdjustedModel(picture, sword.model);
  auto* flightShape = physics.makeShape<btBoxShape>(toBullet(sword.flightHalfExtents));
  btRigidBody* body = physics.makeRigidBody(sword.mass, flightShape, placedAt(btVector3(0, 0, 0)));
  level.sword = std::make_unique<PhysicsObject>(describe("Sword", objects), body);
  level.sword->type = ObjectType::Weapon;
  body->setCollisionShape(physics.emptyBox()); // held: it collides only while flying

  // The hand is a node that draws nothing and carries the offset from the player, so the sword
  // itself can be described at the origin.
  level.hand = std::make_unique<GameObject>("Hand", std::vector<SceneObject*>{},
                                            sword.handOffset, glm::vec3(0), glm::vec3(1));
  level.hand->addChild(level.sword.get());
  // Joins the world after the shape was swapped, so the flight box is not what it enters with.
  physics.dynamics()->addRigidBody(body);
  level.player->addChild(level.hand.get());

  // The weapon receives both shapes, the flight box and the empty one. They belong to the physics
  // world, and the sword object to the level.
  level.bigSword = std::make_unique<BigRangedSword>("Big Sword", sword.minDamage, sword.maxDamage,
                                                    level.sword.get(), sword.throwSpeed, flightShape,
                                                    physics.emptyBox());
  level.bigSword->flightTime = sword.flightSeconds;
  level.bigSword->setHand(level.hand.get());
  level.player->setWeapon(level.bigSword.get());
}

void addPlayer(Picture& picture, PhysicsWorld& physics, Level& level, const PlayerDescription& description) {
  level.playerObjects = addAdjustedModel(picture, description.model);
  logSink() << "All Rendered Objects count: " << picture.objectCount()
            << "\nPlayer RO count: " << level.playerObjects.size() << "\n";
  const glm::vec3 start = description.position;
  // The start is given twice: in the description for the drawn object and as the last argument for
  // the physics side.
  level.player = createCharacter(physics, describe("Player", level.playerObjects, start),
                                 description.capsuleHeight, description.capsuleRadius,
                                 description.stepHeight, description.walkSpeed,
                                 btVector3(start.x, start.y, start.z));
  // The global refers to the player without owning it; the level keeps the object alive.
  player = level.player.get();
  player->jumpSpeed = description.jumpSpeed;
  // Health lives in a global, not in the level, and takeStateDigest reads it from there. The
  // player starts with full health.
  playerAttributes.maxHealth = description.health;
  playerAttributes.health = description.health;
  // Group 1 with mask -1, all bits set, lets the player meet every group whose own mask accepts
  // bit 1.
  physics.dynamics()->addCollisionObject(player->ghost, 1, -1);
  // Bullet updates registered actions in each simulation step, which is how the controller gets
  // its turn.
  physics.dynamics()->addAction(player->controller);
  // Comes last because addSword attaches to level.player.
  addSword(picture, physics, level, description.sword);
}

const EnemyKind& kindNamed(const LevelDescription& description, const std::string& name) {
  // The result is dereferenced without a test for the end, so each enemy must name a kind that the
  // description contains.
  return *std::find_if(description.kinds.begin(), description.kinds.end(),
                       [&](const EnemyKind& kind) { return kind.name == name; });
}

void addEnemy(Picture& picture, PhysicsWorld& physics, Level& level, const EnemyDescription& description) {
  const EnemyKind& kind = kindNamed(level.description, description.kind);
  const std::vector<SceneObject*> objects = addAdjustedModel(picture, kind.model);
  // The object is called "Enemy" whatever the file says; the file's name, or "ENEMY" when it is
  // empty, is passed separately.
  std::unique_ptr<Enemy> enemy = createEnemy(
      physics, describe("Enemy", objects, description.position, description.rotation),
      kind.capsuleHeight, kind.capsuleRadius, kind.stepHeight, kind.speed,
      description.name.empty() ? "ENEMY" : description.name, kind.health, assetPath(kind.script));
  enemy->contactDamage = kind.damage;
  // Moves the body to its own start if the file gives one, otherwise to the place where the enemy
  // is drawn.
  enemy->controller->warp(toBullet(description.start.value_or(glm::dvec3(description.position))));
  // Bullet pairs two objects only if each one's mask accepts the other's group. Against a static
  // prop, 32 & -3 is 32 and 2 & -1 is 2, so the pair collides.
  physics.dynamics()->addCollisionObject(enemy->ghost, 32, -1);
  physics.dynamics()->addAction(enemy->controller);
  level.enemies.push_back(std::move(enemy));
}

// Shared by the emitters, the jump particles and the hit sparks. The caller decides whether the
// system is then stopped.
std::unique_ptr<ParticleSystem> makeParticles(const ParticlesDescription& particles, glm::vec3 emitter) {
  auto system = std::make_unique<ParticleSystem>(emitter, particles.minVelocity, particles.maxVelocity,
                                                 particles.colour, particles.lifetime, particles.size,
                                                 particles.perEmission);
  system->spread = particles.spread;
  return system;
}

void addEmitter(Level& level, const ParticlesDescription& particles) {
  level.emitterSystems.push_back(makeParticles(particles, particles.emitter));
  // The system is held by a unique_ptr, so this pointer stays valid when the vector grows.
  ParticleSystem* system = level.emitterSystems.back().get();
  if (!particles.emitting) system->stop();
  // The list holds one null render object, which GameObject's loops skip. Systems and emitters are
  // added in pairs, so equal indices belong together.
  level.emitters.push_back(std::make_unique<ParticleObject>(describe(particles.name, {nullptr}), system));
}

void addCameraRig(Level& level) {
  CharacterObject& character = *level.player;
  level.cameraParent = std::make_unique<GameObject>(
      "CAMERAPARENT", std::vector<SceneObject*>{}, character.localToWorld({0, -4, 0}),
      glm::vec3(0), glm::vec3(1));
  character.addChild(level.cameraParent.get());
  // The camera's parent is unrotated and unscaled, so localToWorld only adds: the camera's
  // position is the parent's plus (0, 0, 15), from 3 * 5.
  level.camera = std::make_unique<GameObject>(
      "CAMERA", std::vector<SceneObject*>{},
      level.cameraParent->localToWorld({0, 0, 3 * initialCameraDistance}), glm::vec3(0, 0, pi),
      glm::vec3(1));
  level.cameraParent->addChild(level.camera.get());
}

void startMusic(Level& level) {
  const MusicDescription& music = level.description.music;
  level.sound = createSoundEngine();
  // The volume is set before the track starts, so not even its first moment plays loud.
  setSoundEngineVolume(level.sound, music.volume);
  // With no file named there is no music, but the engine still exists and has its volume.
  if (!music.file.empty()) playSoundOnce(level.sound, assetPath(music.file));
}

const PlayerDescription& playerOf(const LevelDescription& description) {
  // Takes the first player in the list and does not test for the end, so the description must
  // contain one. The reference returned points into that description.
  return std::find_if(description.things.begin(), description.things.end(), [](const ThingDescription& thing) {
           return thing.type == ThingDescription::Type::player;
         })->player;
}

void addJumpParticles(Level& level, ScriptHost& scripts) {
  const PlayerDescription& description = playerOf(level.description);
  // Starts from the ghost's place in the physics world rather than from the drawn position.
  const btVector3 origin = level.player->ghostTransform.getOrigin();
  level.jumpSystem = makeParticles(description.jumpParticles, glm::vec3(origin.x(), origin.y(), origin.z()));
  level.jumpSystem->stop();
  // Replaces the spread that makeParticles has just copied from the description, so the script has
  // the last word.
  level.jumpSystem->spread = readParticleSpread(scripts, assetPath(description.spreadScript));
  level.jumpParticles = std::make_unique<ParticleObject>(describe("Jump Particles", {nullptr}),
                                                         level.jumpSystem.get());
}

// The level's lights as the shaders take them: the slots the level leaves out stay dark.
LightValues lightValues(const LightsDescription& lights) {
  LightValues values = {};
  // The lists get a fixed number of slots and are then filled by index, so a level must not have
  // more lights of a kind than there are slots.
  values.directional.resize(levelDirectionalLights);
  values.point.resize(levelPointLights);
  values.spot.resize(levelSpotLights);
  for (std::size_t i = 0; i < lights.directional.size(); ++i) {
    values.directional[i].color = lights.directional[i].colour;
    values.directional[i].direction = lights.directional[i].direction;
  }
  for (std::size_t i = 0; i < lights.point.size(); ++i) {
    values.point[i].color = lights.point[i].colour;
    values.point[i].position = lights.point[i].position;
    values.point[i].attenuation = lights.point[i].attenuation;
  }
  for (std::size_t i = 0; i < lights.spot.size(); ++i) {
    values.spot[i].color = lights.spot[i].colour;
    values.spot[i].position = lights.spot[i].position;
    values.spot[i].direction = lights.spot[i].direction;
    // The angles are in radians. Cosine falls as the angle grows, so the inner cone has the larger
    // value: 0.4 gives about 0.92 and 0.5 about 0.88.
    values.spot[i].cosOuter = std::cos(lights.spot[i].outerAngle);
    values.spot[i].cosInner = std::cos(lights.spot[i].innerAngle);
  }
  return values;
}

} // namespace

// Must run before buildLevel, because addGround hands groundObjects to the ground as they are at
// that moment.
void createGroundObject(Picture& picture, Level& level) {
  const PropDescription& ground = level.description.ground;
  if (ground.model) level.groundObjects = addAdjustedModel(picture, *ground.model);
  if (ground.box) level.groundObjects.push_back(picture.addBox(*ground.box, ground.position, ground.colour));
}

void buildLevel(Picture& picture, PhysicsWorld& physics, Level& level) {
  addGround(physics, level);
  // The order of the list matters, since a prop finds its parent only among earlier ones.
  for (const ThingDescription& thing : level.description.things) {
    switch (thing.type) {
    case ThingDescription::Type::prop: addProp(picture, physics, level, thing.prop); break;
    case ThingDescription::Type::player: addPlayer(picture, physics, level, thing.player); break;
    case ThingDescription::Type::enemy: addEnemy(picture, physics, level, thing.enemy); break;
    case ThingDescription::Type::particles: addEmitter(level, thing.particles); break;
    }
  }
  // Every enemy pursues the player, wherever the file lists it.
  for (const auto& enemy : level.enemies) enemy->setTarget(level.player.get());
  picture.light(lightValues(level.description.lights));
}

// Needs the player that buildLevel makes: the camera rig hangs from it and the jump particles
// start at its ghost.
void finishLevel(Level& level, ScriptHost& scripts) {
  addCameraRig(level);
  startMusic(level);
  addJumpParticles(level, scripts);
}

void prepareFirstFrame(Picture& picture, Level& level) {
  // Inserted at the front, so playVfx(0) on the player triggers the jump particles and any other
  // effects move up by one. As addChild is not used, they get no parent.
  level.player->vfx.insert(level.player->vfx.begin(), level.jumpParticles.get());
  level.hitSparks = makeParticles(playerOf(level.description).sword.hitSparks, glm::vec3(0));
  level.hitSparks->stop();
  level.player->attack();
  // Has to follow the creation of hitSparks, which particlesInDrawOrder dereferences along with
  // the jump system.
  picture.drawParticles(particlesInDrawOrder(level));
}

glm::vec3 readParticleSpread(ScriptHost& scripts, const std::string& scriptPath) {
  glm::vec3 spread(0.1f);
  const char* axes[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // A field that is not found leaves its axis alone: a table with only x = 0.5 gives (0.5, 0.1,
    // 0.1).
    if (!scripts.loadTableField(scriptPath, "spread", axes[axis])) continue;
    // Index -1 is the top of the Lua stack, where the loaded field lies until the pop below
    // removes it.
    spread[axis] = scripts.readNumber(-1);
    scripts.pop(1);
  }
  scripts.clearStack();
  return spread;
}
