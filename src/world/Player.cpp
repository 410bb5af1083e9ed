// The player as the rest of the game reaches it.
#include "world/Player.h"

CharacterObject* player = nullptr;

Attributes playerAttributes("PlayerGA", 100, 3.0f);
