// The player's own folders.
#include "files/PlayerFolders.h"

#include <cstdlib>

std::filesystem::path playerFolder(const char* variable, const char* belowHome) {
  const char* base = std::getenv(variable);
  // A variable set to nothing gives an empty path, which is not absolute, so HOME decides.
  if (base != nullptr && std::filesystem::path(base).is_absolute()) {
    return std::filesystem::path(base) / "kel2021";
  }
  // An empty HOME would give the relative path .config/kel2021, below the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / belowHome / "kel2021";
  }
  return {};
}
