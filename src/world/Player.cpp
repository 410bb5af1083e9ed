// The player as the rest of the game reaches it.
#include "world/Player.h"

#include "world/CharacterObject.h"

// Turns input into calls on one character. playerAct() handles the event's own action first, then
// walks with the axes, which the caller keeps between events so that a held direction persists.
// The functions go through the player pointer, so the level must set it before the first call.
CharacterObject* player = nullptr;

Attributes playerAttributes("PlayerGA", 100, 3.0f);

void playerJump() { player->jump(); }
void playerRespawn() { player->respawn(); }
void playerSpin(float speed) { player->setAngularVelocity(0, speed, 0, 0); }
void playerAttack() { player->attack(); }
void playerPlayFirstEffect() { player->playVfx(0); }
// Multiplies the current speed, so factors pile up: each press of run needs its release, 4 times
// 1/4 giving the old speed back.
void playerScaleWalkSpeed(double factor) { player->walkSpeed *= factor; }
void playerWalk(int sidewaysAxis, int forwardAxis) {
  player->walk(btVector3(sidewaysAxis, 0, forwardAxis));
}
void playerWalkBy(double sideways, double forward) {
  player->walk(btVector3(sideways, 0, forward));
}
void playerTurn(float delta) { player->rotateYaw(delta); }

void playerAct(const ActionEvent& event, WalkAxes& axes) {
  if (event.change == Change::pressed) {
    switch (event.action) {
      case Action::jump: playerJump(); break;
      case Action::respawn: playerRespawn(); break;
      case Action::spinRight: playerSpin(-0.5f); break;
      case Action::spinLeft: playerSpin(0.5f); break;
      // The later press wins: walking back while forward is held turns -1 into 1.
      case Action::walkForward: axes.forward = -1; break;
      case Action::walkBack: axes.forward = 1; break;
      case Action::walkLeft: axes.sideways = -1; break;
      case Action::walkRight: axes.sideways = 1; break;
      case Action::run: playerScaleWalkSpeed(4); break;
      case Action::throwSword: playerAttack(); break;
      case Action::invertVertical: playerPlayFirstEffect(); break;
      default: break;
    }
  } else if (event.change == Change::released) {
    switch (event.action) {
      case Action::walkForward:
      case Action::walkBack: axes.forward = 0; break;
      case Action::walkLeft:
      case Action::walkRight: axes.sideways = 0; break;
      // The 1.0 keeps the division in floating point: 1 / 4 would be 0 and leave the walk speed at
      // zero.
      case Action::run: playerScaleWalkSpeed(1.0 / 4); break;
      default: break;
    }
  }
  playerWalk(axes.sideways, axes.forward);
}
