// Building the one level of the game, in a fixed order, at start-up.
#include "world/Level.h"

#include "log/LogSink.h"
#include "render/Scene.h"
#include "render/Shapes.h"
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

namespace {

// Half a turn as the level writes it, in single precision.
constexpr float pi = 3.1415925f;

// The camera distance the rig is hung at; scrolling changes the view later, not the rig.
constexpr float initialCameraDistance = 5.0f;

// A point as Bullet takes it.
btVector3 toBullet(glm::vec3 point) { return btVector3(point.x, point.y, point.z); }

// A transform at `origin`, unrotated.
btTransform placedAt(const btVector3& origin) {
  btTransform transform;
  transform.setIdentity();
  transform.setOrigin(origin);
  return transform;
}

// A description: name, render objects, position, Euler angles and scale.
GameObject describe(const std::string& name, const std::vector<RenderedObject*>& objects,
                    glm::vec3 position = glm::vec3(0.0f), glm::vec3 angles = glm::vec3(0.0f),
                    glm::vec3 scale = glm::vec3(1.0f)) {
  return GameObject(name, objects, position, angles, scale);
}

void addGround(Level& level) {
  auto* shape = new btBoxShape(btVector3(25, 0.25, 25));
  collisionShapes.push_back(shape);
  btRigidBody* body = createRigidBody(0.0, shape, placedAt(btVector3(0, -5, 0)));
  physicsWorld()->addRigidBody(body);
  level.ground = std::make_unique<PhysicsObject>(
      describe("Ground", {level.groundBox}, {0, -5, 0}), body);
}

void addCrate(Scene& scene, Level& level) {
  RenderedObject* box = addBox(scene, {1, 1, 1}, {0, 0, 0}, {0.8f, 0.3f, 0.1f, 1.0f});
  // The drawn crate is the unit box scaled by 2: its collision box has the same half extents of
  // 1, so it neither floats above the ground nor stops the player short of it.
  auto* shape = new btBoxShape(btVector3(1, 1, 1));
  btRigidBody* body = createRigidBody(0.5, shape, placedAt(toBullet(level.crateStart)));
  level.crate = std::make_unique<PhysicsObject>(
      describe("Tarrowbox", {box}, {3, 5, 1.5}, {0, 0, 0}, {2, 2, 2}), body);
  collisionShapes.push_back(shape);
  physicsWorld()->addRigidBody(body);
}

void addBirdAndPlayerModels(Scene& scene, Level& level) {
  level.birdObjects = addModel(scene, "assets/models/bird_unrigged.dae");
  level.playerObjects = addModel(scene, "assets/models/walking_simple.fbx");
  for (RenderedObject* object : level.playerObjects) {
    object->animationIndex = 2;
    // With the half turn about z that an unrotated body shows, this stands the player upright.
    object->rootTransformation *= glm::scale(glm::mat4(1.0f), {1.0f, -1.0f, -1.0f});
  }
  for (RenderedObject* object : level.birdObjects) {
    object->rootTransformation *= makeModelMatrix({0, 0, 0}, {1, 1, 1}, {pi / 2, 0, 0});
  }
  level.bird = std::make_unique<GameObject>("Bird", level.birdObjects, glm::vec3(0, 5, 20),
                                            glm::vec3(pi, 0, 0), glm::vec3(1));
  level.birdPivot = std::make_unique<GameObject>("BirdPivot", std::vector<RenderedObject*>{},
                                                 glm::vec3(0, 5, 0), glm::vec3(0), glm::vec3(1));
  level.birdPivot->addChild(level.bird.get());
  logSink() << "All Rendered Objects count: " << scene.allObjects.size()
            << "\nPlayer RO count: " << level.playerObjects.size() << "\n";
}

void addPlayer(Level& level) {
  level.player.reset(createCharacter(describe("Player", level.playerObjects), 1.0, 0.5, 0.25, 0.15));
  player = level.player.get();
  player->jumpSpeed = 25;
  physicsWorld()->addCollisionObject(player->ghost, 1, -1);
  physicsWorld()->addAction(player->controller);
}

void addSword(Scene& scene, Level& level) {
  level.swordObjects = addModel(scene, "assets/models/sword.fbx");
  level.swordFlightShape = std::make_unique<btBoxShape>(btVector3(3, 0.5, 1));
  btRigidBody* body = createRigidBody(0.5, level.swordFlightShape.get(), placedAt(btVector3(0, 0, 0)));
  collisionShapes.push_back(emptyBoxShape);
  level.sword = std::make_unique<PhysicsObject>(describe("Sword", level.swordObjects), body);
  level.sword->type = ObjectType::Weapon;
  body->setCollisionShape(emptyBoxShape); // held: it collides only while flying

  level.hand = std::make_unique<GameObject>("Hand", std::vector<RenderedObject*>{},
                                            glm::vec3(2.5, 0, 0), glm::vec3(0), glm::vec3(1));
  level.hand->addChild(level.sword.get());
  physicsWorld()->addRigidBody(body);
  level.player->addChild(level.hand.get());

  level.bigSword = std::make_unique<BigRangedSword>("Big Sword", 1.3f, 2.5f, level.sword.get(), 10.0f,
                                                    level.swordFlightShape.get());
  level.bigSword->setHand(level.hand.get());
  level.player->setWeapon(level.bigSword.get());
}

void addShip(Scene& scene, Level& level) {
  level.shipObjects = addModel(scene, "assets/models/ship.fbx");
  // The hull is not in the shape list: the level owns it.
  level.shipHull = std::make_unique<btBoxShape>(btVector3(30, 0.45, 15));
  auto* mast = new btCapsuleShape(1.5, 75);
  auto* side = new btBoxShape(btVector3(11.25, 7.5, 15));
  auto* compound = new btCompoundShape(true, 0);
  compound->addChildShape(placedAt(btVector3(0, 0, 0)), level.shipHull.get());
  compound->addChildShape(placedAt(btVector3(0, 0, 0)), mast);
  compound->addChildShape(placedAt(btVector3(22.5, 1.5, 0)), side);
  compound->addChildShape(placedAt(btVector3(-22.5, 1.5, 0)), side);
  btRigidBody* body = createRigidBody(0.0, compound, placedAt(btVector3(2, -2, 45)));
  level.ship = std::make_unique<PhysicsObject>(
      describe("Ship", level.shipObjects, {2, -2, 45}, {0, 0, 0}, {3.6f, 1.5f, 1.5f}), body);
  collisionShapes.push_back(compound);
  collisionShapes.push_back(mast);
  collisionShapes.push_back(side);
  // Static: it collides with every group but the static one.
  physicsWorld()->addCollisionObject(body, 2, -3);
}

void addEnemy(Scene& scene, Level& level) {
  level.enemyObjects = addModel(scene, "assets/models/Piratev4.fbx");
  for (RenderedObject* object : level.enemyObjects) {
    object->material = glm::vec4(1, 1, 1, 2) - object->material;
  }
  level.enemy.reset(createEnemy(describe("Enemy", level.enemyObjects, {22.5, 1, 45}), 1.0, 1.0, 0.25, 0.6));
  level.enemy->controller->warp(btVector3(-22.5, 1, 45)); // he starts on the ship
  level.enemy->setTarget(level.player.get());
  physicsWorld()->addCollisionObject(level.enemy->ghost, 32, -1);
  physicsWorld()->addAction(level.enemy->controller);
}

void addShipSmoke(const Scene& scene, Level& level) {
  level.shipSmoke = std::make_unique<ParticleSystem>(
      glm::vec3(30, -1.5, 45), *scene.context, glm::vec3(0.5, -0.5, 0), glm::vec3(1.5, -0.2, 0),
      glm::vec4(0.8, 0.4, 0.2, 1), 3.5f, 0.3f, 100);
  level.shipSmoke->spread = glm::vec3(15, 3, 15);
  level.shipParticles = std::make_unique<ParticleObject>(describe("Ship Particles", {nullptr}),
                                                         level.shipSmoke.get());
}

void addCameraRig(Level& level) {
  CharacterObject& character = *level.player;
  level.cameraParent = std::make_unique<GameObject>(
      "CAMERAPARENT", std::vector<RenderedObject*>{}, character.localToWorld({0, -4, 0}),
      glm::vec3(0), glm::vec3(1));
  character.addChild(level.cameraParent.get());
  level.camera = std::make_unique<GameObject>(
      "CAMERA", std::vector<RenderedObject*>{},
      level.cameraParent->localToWorld({0, 0, 3 * initialCameraDistance}), glm::vec3(0, 0, pi),
      glm::vec3(1));
  level.cameraParent->addChild(level.camera.get());
}

void startMusic(Level& level) {
  level.sound = createSoundEngine();
  // The volume is set before the track starts, so not even its first moment plays loud.
  setSoundEngineVolume(level.sound, 0.1f);
  playSoundOnce(level.sound, musicPath);
}

void addJumpParticles(const Scene& scene, Level& level, ScriptHost& scripts) {
  const btVector3 origin = level.player->ghostTransform.getOrigin();
  level.jumpSystem = std::make_unique<ParticleSystem>(
      glm::vec3(origin.x(), origin.y(), origin.z()), *scene.context, glm::vec3(0.1f), glm::vec3(0.3f),
      glm::vec4(0, 0.1, 0.8, 1), 5.0f, 0.1f, 50);
  level.jumpSystem->stop();
  level.jumpSystem->spread = readParticleSpread(scripts);
  level.jumpParticles = std::make_unique<ParticleObject>(describe("Jump Particles", {nullptr}),
                                                         level.jumpSystem.get());
}

} // namespace

void createGroundObject(Scene& scene, Level& level) {
  level.groundBox = addBox(scene, {50, 0.25f, 50}, {0, -5, 0}, {0.8f, 0.8f, 0.8f, 1.0f});
  // The set-up's other shapes: made (their upload is part of the start-up's log) but given to no
  // object, so they take no serial number and are never drawn; the scene releases them.
  const RenderContext& context = *scene.context;
  scene.shapeMeshes.push_back(makeCylinder(context, 16, 2.0f, 0.6f));
  scene.shapeMeshes.push_back(makeSphere(context, 16, 8, 0.6f));
  scene.shapeMeshes.push_back(makeTorus(context, 4.5f, 0.5f, 32, 8));
}

void buildLevel(Scene& scene, Level& level) {
  addGround(level);
  addCrate(scene, level);
  addBirdAndPlayerModels(scene, level);
  addPlayer(level);
  addSword(scene, level);
  addShip(scene, level);
  addEnemy(scene, level);
  addShipSmoke(scene, level);
  lightScene(scene);
}

void finishLevel(Scene& scene, Level& level, ScriptHost& scripts) {
  addCameraRig(level);
  startMusic(level);
  addJumpParticles(scene, level, scripts);
}

void prepareFirstFrame(Scene& scene, Level& level) {
  level.player->vfx.insert(level.player->vfx.begin(), level.jumpParticles.get());
  level.hitSparks = std::make_unique<ParticleSystem>(
      glm::vec3(0), *scene.context, glm::vec3(-5.3f), glm::vec3(5.3f), glm::vec4(0.8, 0.1, 0.1, 1), 1.0f,
      0.3f, 50);
  level.hitSparks->stop();
  level.player->attack();
  scene.particleDraws = particleDraws(level);
}

glm::vec3 readParticleSpread(ScriptHost& scripts) {
  glm::vec3 spread(0.1f);
  const char* axes[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    if (!scripts.loadTableField(particleSpreadScriptPath, "spread", axes[axis])) continue;
    spread[axis] = scripts.readNumber(-1);
    scripts.pop(1);
  }
  scripts.clearStack();
  return spread;
}
