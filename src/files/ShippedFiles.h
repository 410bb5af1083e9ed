// The files shipped with the game, recognised by content: the game trusts them to its libraries
// in its own process, where any other model or shader is tried in a child first.
#pragma once

#include <string>

// Whether `bytes` are exactly those of a model or shader file shipped with the game.
bool isShippedFile(const std::string& bytes);
