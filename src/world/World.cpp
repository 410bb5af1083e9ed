// The game world as the game's entry sees it.
#include "world/World.h"

#include "audio/SoundEngine.h"
#include "render/CameraView.h"
#include "render/Picture.h"
#include "world/CharacterObject.h"
#include "world/Combat.h"
#include "world/Level.h"
#include "world/Physics.h"
#include "world/Player.h"
#include "world/ScriptHost.h"
#include "world/StateDigest.h"

// Passes the game entry's calls on to the level, the physics world, the scripts and the player
// functions. Between frames it keeps just the walk axes, the stick's last state and the win flag.
// start() has to run before finish(), which dereferences the script host made there.
World::World(LevelDescription level)
    : physics_(std::make_unique<PhysicsWorld>()), level_(std::make_unique<Level>()) {
  level_->description = std::move(level);
}

// The members go in reverse order: the level's objects, the physics world, the scripts.
World::~World() { stopSound(); }

void World::start() {
  scripts_ = std::make_unique<ScriptHost>();
  scripts_->selfTest();
}

void World::addGround(Picture& picture) { createGroundObject(picture, *level_); }
void World::build(Picture& picture) { buildLevel(picture, *physics_, *level_); }
void World::finish() { finishLevel(*level_, *scripts_); }
// The leading :: reaches the free function; the member of the same name would hide it.
void World::prepareFirstFrame(Picture& picture) { ::prepareFirstFrame(picture, *level_); }

GameObject* World::cameraParent() const { return level_->cameraParent.get(); }
GameObject* World::camera() const { return level_->camera.get(); }

void World::act(const ActionEvent& event) { playerAct(event, walkAxes_); }

void World::turnPlayer(float radians) { playerTurn(radians); }

void World::walkWithStick(glm::vec2 stick, bool drives) {
  if (drives) {
    playerWalkBy(stick.x, stick.y);
    // Keeps the sign alone: a stick.y of -0.4 gives -1, and 0 gives 0.
    stickForward_ = stick.y < 0.0f ? -1 : (stick.y > 0.0f ? 1 : 0);
  } else if (stickWalks_) {
    // stickWalks_ still holds the previous call's value here, so the keys' axes are reapplied
    // once, on the first call after the stick stops driving.
    playerWalk(walkAxes_.sideways, walkAxes_.forward);
  }
  stickWalks_ = drives;
}

void World::showPlayer(Picture& picture) {
  applyPlayerHealthRule();
  picture.showHealth(playerAttributes.health, playerAttributes.maxHealth);
  picture.showWalking(level_->playerObjects, stickWalks_ ? stickForward_ : walkAxes_.forward);
}

void World::step(const CameraView& view, float dt) {
  physics_->step(dt);
  updateLevel(*level_, view.eyePosition, view.viewProjection, dt);
}

void World::applyContacts(Picture& picture, float dt) {
  const int kills = scanContacts(physics_->dynamics(), level_->hitSparks.get(), dt);
  // Enemies are checked just after a kill, and won_ keeps the win from being shown twice.
  if (kills > 0 && !won_ && allEnemiesDead(*level_)) {
    won_ = true;
    picture.showWin();
  }
}

StateDigest World::digest() const { return takeStateDigest(*level_, won_); }

void World::stopSound() { destroySoundEngine(level_->sound); }

Level& World::level() { return *level_; }
