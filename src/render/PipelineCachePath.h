// Where the game keeps the pipelines and shaders it made, so that the next start makes them faster.
#pragma once

#include <string>

// The player's pipeline cache: "kel2021/pipelines.cache" in $XDG_CACHE_HOME, or in ~/.cache when
// that is unset or not an absolute path. Empty when neither folder is known: no cache is kept.
std::string userPipelineCachePath();

// The player's compiled shaders: "kel2021/shaders.cache" in the same folder, or empty.
std::string userShaderCachePath();
