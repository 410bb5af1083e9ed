// Where the player's pipeline cache is kept.
#include "render/PipelineCachePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable (or removes it, for null) for one scope.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

} // namespace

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
    const ScopedVariable cacheHome("XDG_CACHE_HOME", c.cacheHome);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(userPipelineCachePath(), c.expected) << c.name;
  }
}
