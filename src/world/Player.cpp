// The player as the rest of the game reaches it.
#include "world/Player.h"

#include "world/CharacterObject.h"

CharacterObject* player = nullptr;

Attributes playerAttributes("PlayerGA", 100, 3.0f);

void playerJump() { player->jump(); }
void playerRespawn() { player->respawn(); }
void playerSpin(float speed) { player->setAngularVelocity(0, speed, 0, 0); }
void playerAttack() { player->attack(); }
void playerPlayFirstEffect() { player->playVfx(0); }
void playerScaleWalkSpeed(double factor) { player->walkSpeed *= factor; }
void playerWalk(int sidewaysAxis, int forwardAxis) {
  player->walk(btVector3(sidewaysAxis, 0, forwardAxis));
}
void playerTurn(float delta) { player->rotateYaw(delta); }
