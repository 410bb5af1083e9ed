// The shipped settings file, read with inih's INIReader as the game reads it.
#include "AssetPaths.h"

#include <INIReader.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// One key of the settings file and the default the game falls back to.
struct SettingsKey {
  const char* section = "";
  const char* key = "";
  const char* text = "";  // the default as the file should spell it
};

const SettingsKey everyKey[] = {
    {"window", "width", "1280"},        {"window", "height", "768"},
    {"window", "title", "KEL 2021"},    {"camera", "wireframe", "false"},
    {"camera", "invertVert", "false"},  {"camera", "invertHor", "false"},
    {"game", "globalBrightness", "0.5"}, {"camera", "fov", "60.0"},
    {"camera", "near", "0.1"},          {"camera", "far", "100.0"},
    {"camera", "strafeSensitivity", "0.01"},
    // The bindings as the game's defaults have them (the input tests hold the two together).
    {"controls", "walk_forward", "W"},
    {"controls", "walk_back", "S"},
    {"controls", "walk_left", "A"},
    {"controls", "walk_right", "D"},
    {"controls", "run", "LEFT_SHIFT, PAD_LEFT_THUMB, PAD_LEFT_TRIGGER"},
    {"controls", "jump", "SPACE, PAD_A"},
    {"controls", "throw", "F, PAD_X, PAD_RIGHT_TRIGGER"},
    {"controls", "spin_left", "Q, PAD_LEFT_BUMPER"},
    {"controls", "spin_right", "E, PAD_RIGHT_BUMPER"},
    {"controls", "respawn", "R, PAD_BACK"},
    {"controls", "light_cycle", "M, PAD_DPAD_UP"},
    {"controls", "wireframe", "F1, PAD_DPAD_LEFT"},
    {"controls", "cull_mode", "F2, PAD_DPAD_DOWN"},
    {"controls", "free_camera", "F3, PAD_RIGHT_THUMB"},
    {"controls", "invert_horizontal", "F4"},
    {"controls", "invert_vertical", "F5"},
    {"controls", "fullscreen", "F11"},
    {"controls", "release_cursor", "LEFT_ALT"},
    {"controls", "mouse_sensitivity", "1.0"},
    {"controls", "stick_sensitivity", "1.0"},
    {"controls", "dead_zone", "0.2"},
};

TEST(AssetSettingsFile, ParsesWithoutErrors) {
  const INIReader reader(committedAsset("settings.ini"));
  EXPECT_EQ(reader.ParseError(), 0);
}

TEST(AssetSettingsFile, HoldsEveryKeyAtItsDefault) {
  const INIReader reader(committedAsset("settings.ini"));
  ASSERT_EQ(reader.ParseError(), 0);
  for (const SettingsKey& k : everyKey) {
    SCOPED_TRACE(std::string(k.section) + "." + k.key);
    ASSERT_TRUE(reader.HasValue(k.section, k.key));
    EXPECT_EQ(reader.Get(k.section, k.key, ""), k.text);
  }
}

// Read with deliberately wrong fallbacks, each typed query must still yield the game's default:
// the value comes from the file and parses as the type the game asks for.
TEST(AssetSettingsFile, TypedQueriesYieldTheDefaults) {
  const INIReader reader(committedAsset("settings.ini"));
  EXPECT_EQ(reader.GetInteger("window", "width", -1), 1280);
  EXPECT_EQ(reader.GetInteger("window", "height", -1), 768);
  for (const char* key : {"wireframe", "invertVert", "invertHor"}) {
    EXPECT_FALSE(reader.GetBoolean("camera", key, true)) << key;
  }
  EXPECT_DOUBLE_EQ(reader.GetReal("game", "globalBrightness", -1.0), 0.5);
  EXPECT_DOUBLE_EQ(reader.GetReal("camera", "fov", -1.0), 60.0);
  EXPECT_DOUBLE_EQ(reader.GetReal("camera", "near", -1.0), 0.1);
  EXPECT_DOUBLE_EQ(reader.GetReal("camera", "far", -1.0), 100.0);
  EXPECT_DOUBLE_EQ(reader.GetReal("camera", "strafeSensitivity", -1.0), 0.01);
  EXPECT_DOUBLE_EQ(reader.GetReal("controls", "mouse_sensitivity", -1.0), 1.0);
  EXPECT_DOUBLE_EQ(reader.GetReal("controls", "stick_sensitivity", -1.0), 1.0);
  EXPECT_DOUBLE_EQ(reader.GetReal("controls", "dead_zone", -1.0), 0.2);
}

TEST(AssetSettingsFile, EveryKeyHasACommentLineAboveIt) {
  std::ifstream file(committedAsset("settings.ini"));
  ASSERT_TRUE(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  int keyLines = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] == ';' || lines[i][0] == '[') continue;
    ++keyLines;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(lines[i - 1].rfind(";", 0), 0u) << "no comment above: " << lines[i];
  }
  EXPECT_EQ(keyLines, static_cast<int>(std::size(everyKey)));
}

}  // namespace
