// Where the game keeps the pipelines it made.
#include "render/PipelineCachePath.h"

#include <cstdlib>
#include <filesystem>

std::string userPipelineCachePath() {
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path folder;
  if (cacheHome != nullptr && std::filesystem::path(cacheHome).is_absolute()) {
    folder = cacheHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  return (folder / "kel2021" / "pipelines.cache").string();
}
