// Where the player's pipeline and shader caches are kept.
#include "render/PipelineCachePath.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <string>

// An absolute XDG_CACHE_HOME wins, then .cache under HOME; with neither, the path is empty.
TEST(PipelineCachePath, ThePlayersCacheIsWhereTheCacheFoldersSay) {
  struct Case {
    const char* name;
    const char* cacheHome;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_CACHE_HOME", "/srv/cache", "/home/anne", "/srv/cache/kel2021/pipelines.cache"},
      {"no XDG_CACHE_HOME: ~/.cache", nullptr, "/home/anne",
       "/home/anne/.cache/kel2021/pipelines.cache"},
      {"an empty XDG_CACHE_HOME counts as unset", "", "/home/anne",
       "/home/anne/.cache/kel2021/pipelines.cache"},
      {"a relative XDG_CACHE_HOME is ignored", "cache", "/home/anne",
       "/home/anne/.cache/kel2021/pipelines.cache"},
      {"XDG_CACHE_HOME without a home", "/srv/cache", nullptr, "/srv/cache/kel2021/pipelines.cache"},
      {"neither folder known: no cache", nullptr, nullptr, ""},
      {"an empty home is not known", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // Both variables are set or unset for each row and put back at its end, so neither the
    // machine's environment nor the row before decides the result.
    const ScopedVariable cacheHome("XDG_CACHE_HOME", c.cacheHome);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(userPipelineCachePath(), c.expected) << c.name;
    // The compiled shaders are kept beside the pipelines.
    std::string shaders = c.expected;
    // Swaps the file name after the last slash. An empty path has no slash: rfind gives npos,
    // adding 1 wraps to 0, and the expected path would become "shaders.cache" instead of staying
    // empty.
    if (!shaders.empty()) shaders.replace(shaders.rfind('/') + 1, std::string::npos, "shaders.cache");
    EXPECT_EQ(userShaderCachePath(), shaders) << c.name;
  }
}
