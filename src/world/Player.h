// The player as the rest of the game reaches it: the character and its health record.
#pragma once

#include "input/Intent.h"
#include "world/Attributes.h"

class CharacterObject;

// The character the player steers; set by the level, not owned.
extern CharacterObject* player;

// The player's health, "PlayerGA": 100 of 100 at start.
extern Attributes playerAttributes;

// The walk axes the player's actions set: -1, 0 or 1 each.
struct WalkAxes {
  int sideways = 0; // -1 left, +1 right
  int forward = 0;  // -1 forward, +1 back
};

// What one action does to the player: on a press, jump, respawn, spin, set a walk axis, run,
// throw, or play the first effect (the vertical look inversion's second effect); on a release, a
// walk action zeroes its axis whatever the other one's state, and run ends. Every event, repeats
// and actions of other parts of the game included, then walks with the axes.
void playerAct(const ActionEvent& event, WalkAxes& axes);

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
// A pad's stick: walks by how far it is pushed each way (-1 .. 1).
void playerWalkBy(double sideways, double forward);
// The mouse look: turns the heading by `delta` radians about the up axis.
void playerTurn(float delta);
