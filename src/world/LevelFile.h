// Reading a level file: JSON text in, a checked LevelDescription out. The reader refuses what the
// game could not build or would build into nonsense (a missing player, a negative mass, an enemy
// of no known kind, a path that leaves the assets folder, a number that is not finite), naming
// the entry by its JSON pointer; it ignores keys it does not know, with a warning for each.
#pragma once

#include "world/LevelDescription.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The one format version this reader knows (the file's "format").
inline constexpr int levelFormatVersion = 1;

// Ceilings far above any real level, so that a hostile file cannot make the game build without
// end. The lights' ceilings are the shaders' fixed slots (LevelDescription.h).
inline constexpr int levelMostThings = 1024;
inline constexpr int levelMostEnemies = 256;
inline constexpr int levelMostKinds = 64;
inline constexpr int levelMostCompoundParts = 64;
// The whole file, and how deep arrays and objects may nest: the shipped level is 4 KiB and six
// deep; a file of nothing but brackets would otherwise cost the parser gigabytes.
inline constexpr std::size_t levelMostBytes = 4 * 1024 * 1024;
inline constexpr int levelMostNesting = 32;
// Longest path a level may name, in bytes.
inline constexpr std::size_t levelMostPathBytes = 1024;
// A particle emitter can emit at most its whole pool at once: world/Particles.h's
// particlePoolSize, repeated here because that header brings in the renderer.
inline constexpr int levelMostParticlesPerEmission = 1000;
// Unknown keys past this many are summed up in one last warning instead of one each.
inline constexpr int levelMostWarnings = 20;

// Parses a level's text. On success fills `level` (every key the text leaves out keeps
// LevelDescription.h's default), adds one warning per unknown key ("/things/2/colr: unknown key,
// ignored") and returns true. On a fault returns false with `error` naming where: a syntax error
// by line and column ("line 4, column 12: ..."), anything else by its JSON pointer
// ("/things/3/kind: no kind \"brute\" in /kinds"). Reads no file.
bool parseLevel(std::string_view text, LevelDescription& level, std::string& error,
                std::vector<std::string>& warnings);

// The first model file the level names that is not a regular file under `assetsFolder`, as
// "/things/3/model/file: models/x.fbx does not exist"; empty when every one is there (whether
// what is there is a model is the model reader's to say). Scripts and music are not checked: a missing enemy script leaves the enemy
// on its fallback, a missing spread script the default spread, missing music silence.
std::string missingLevelFile(const LevelDescription& level, const std::filesystem::path& assetsFolder);

// Reads a level from its bytes (read and hashed once by the caller): writes each warning as a
// WARNING line naming the file, and refuses a broken level, or one naming a file that is not
// there, with one ERROR line naming the file and the entry (render/AssetFailure.h: throws
// AssetLoadError).
LevelDescription readLevel(const std::string& displayName, const std::string& bytes,
                           const std::filesystem::path& assetsFolder);
