// The player as the rest of the game reaches it: the character and its health record.
#pragma once

#include "world/Attributes.h"

class CharacterObject;

// The character the player steers; set by the level, not owned.
extern CharacterObject* player;

// The player's health, "PlayerGA": 100 of 100 at start.
extern Attributes playerAttributes;
