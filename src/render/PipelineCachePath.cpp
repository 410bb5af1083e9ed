// Where the game keeps the pipelines and shaders it made.
#include "render/PipelineCachePath.h"

#include "files/PlayerFolders.h"

namespace {

std::string cacheFile(const char* name) {
  const std::filesystem::path folder = playerFolder("XDG_CACHE_HOME", ".cache");
  return folder.empty() ? std::string() : (folder / name).string();
}

}  // namespace

std::string userPipelineCachePath() { return cacheFile("pipelines.cache"); }

std::string userShaderCachePath() { return cacheFile("shaders.cache"); }
