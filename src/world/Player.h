// The player as the rest of the game reaches it: the character and its health record.
#pragma once

#include "world/Attributes.h"

class CharacterObject;

// The character the player steers; set by the level, not owned.
extern CharacterObject* player;

// The player's health, "PlayerGA": 100 of 100 at start.
extern Attributes playerAttributes;

// What the player's keys and mouse do to the character.
// Space: jumps when standing.
void playerJump();
// R: back to the world origin.
void playerRespawn();
// E and Q: spins about the up axis at `speed`.
void playerSpin(float speed);
// F: uses the weapon.
void playerAttack();
// F5: plays the first effect again.
void playerPlayFirstEffect();
// Left shift: the walk speed times `factor` (4 on press, 1/4 on release).
void playerScaleWalkSpeed(double factor);
// Every key event: walks by the sideways and forward axes (-1, 0 or 1).
void playerWalk(int sidewaysAxis, int forwardAxis);
// The mouse look: turns the heading by `delta` radians about the up axis.
void playerTurn(float delta);
