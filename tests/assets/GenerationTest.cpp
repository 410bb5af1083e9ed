// Runs the one regenerate command twice into fresh directories: the runs must agree byte for byte
// with each other and with the files committed under assets/.
#include "AssetPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// The files the game loads (the shaders belong elsewhere), and the menu icon the install rules
// take from beside them.
const char* const generatedFiles[] = {
    "models/walking_simple.fbx",
    "models/Piratev4.fbx",
    "models/sword.fbx",
    "models/ship.fbx",
    "models/bird_unrigged.dae",
    "textures/64px_arial_black_bitmap_font_no_offset.png",
    "textures/healthbarInside.png",
    "textures/healthbarOutside.png",
    "textures/youwin.png",
    "icons/kel2021.png",
    "audio/1918.mp3",
    "lua/Enemy.lua",
    "lua/ParticleSpread.lua",
    "settings.ini",
};

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below root, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  }
  return files;
}

// Runs tools/assets/generate.sh into a new temporary directory with the model generator this
// build made; the directory is removed again by the fixture.
fs::path generateInto(const std::string& name) {
  const fs::path out = fs::temp_directory_path() / ("kel-assets-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string command = "KEL_ASSET_MODELS='" + std::string(KEL_ASSET_MODELS_TOOL) + "' '" +
                              std::string(KEL_SOURCE_DIR) + "/tools/assets/generate.sh' '" +
                              out.string() + "' > '" + out.string() + ".log' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << contentsOf(out.string() + ".log");
  fs::remove(out.string() + ".log");
  return out;
}

class AssetGeneration : public testing::Test {
protected:
  static void SetUpTestSuite() {
    first = new fs::path(generateInto("first"));
    second = new fs::path(generateInto("second"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*first);
    fs::remove_all(*second);
    delete first;
    delete second;
  }
  static fs::path* first;
  static fs::path* second;
};

fs::path* AssetGeneration::first = nullptr;
fs::path* AssetGeneration::second = nullptr;

TEST_F(AssetGeneration, WritesEveryFileTheGameLoads) {
  for (const char* file : generatedFiles) {
    EXPECT_TRUE(fs::is_regular_file(*first / file)) << file;
    EXPECT_GT(fs::file_size(*first / file), 0u) << file;
  }
  EXPECT_EQ(filesBelow(*first).size(), std::size(generatedFiles));
}

TEST_F(AssetGeneration, TwoRunsGiveByteIdenticalFiles) {
  const std::set<std::string> files = filesBelow(*first);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files, filesBelow(*second));
  for (const std::string& file : files) {
    EXPECT_TRUE(contentsOf(*first / file) == contentsOf(*second / file)) << file;
  }
}

// A change to the generator that was not followed by a regeneration shows up here.
TEST_F(AssetGeneration, CommittedAssetsAreWhatTheGeneratorWrites) {
  for (const std::string& file : filesBelow(*first)) {
    ASSERT_TRUE(fs::exists(committedAsset(file))) << file;
    EXPECT_TRUE(contentsOf(*first / file) == contentsOf(committedAsset(file))) << file;
  }
}

}  // namespace
