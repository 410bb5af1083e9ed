// The player's own folders, as the XDG base-directory rules name them.
#pragma once

#include <filesystem>

// The game's folder below the player's base folder named by `variable` ("XDG_CONFIG_HOME"), or
// below ~/`belowHome` (".config") when that is unset or not an absolute path: ".../kel2021".
// Empty when neither folder is known.
std::filesystem::path playerFolder(const char* variable, const char* belowHome);
