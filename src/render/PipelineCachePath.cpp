// Where the game keeps the pipelines it made.
#include "render/PipelineCachePath.h"

#include "files/PlayerFolders.h"

std::string userPipelineCachePath() {
  const std::filesystem::path folder = playerFolder("XDG_CACHE_HOME", ".cache");
  return folder.empty() ? std::string() : (folder / "pipelines.cache").string();
}
