// A directory of one test's own for the files it writes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

// A fresh directory named after the prefix, the process and the running test; it goes, with
// everything the test wrote into it, when the object does.
class ScratchDirectory {
public:
  explicit ScratchDirectory(const std::string& prefix)
      : directory(std::filesystem::temp_directory_path() /
                  (prefix + "-" + std::to_string(::getpid()) + "-" + runningTestName())) {
    std::filesystem::create_directories(directory);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The path of a file in the directory.
  std::filesystem::path operator/(const std::string& name) const { return directory / name; }

private:
  // The running test's name as one file name: a parameterised test's "/" becomes "-", so that
  // the directory is one folder, which goes whole.
  static std::string runningTestName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    return name;
  }

  std::filesystem::path directory;
};
