// Reading the settings file: every key, its default and inih's query rules.
#include "files/Settings.h"

#include "../files/FileSwap.h"
#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Writes `content` to a fresh settings file and reads it back.
Settings readFrom(const std::string& content) {
  // The process id keeps test processes that run at the same time off each other's file.
  const fs::path path = fs::temp_directory_path() /
                        ("kel-settings-" + std::to_string(::getpid()) + ".ini");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path, std::ios::trunc) << content;
  Settings settings = readSettings(path.string());
  fs::remove(path);
  return settings;
}

// Expects every value of the settings to be the expected one.
void expectSettings(const Settings& actual, const Settings& expected) {
  // EXPECT rather than ASSERT, so one run shows every field that differs. strafeSensitivity is a
  // global outside Settings, so the tests that care about it check it themselves.
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.title, expected.title);
  EXPECT_EQ(actual.wireframe, expected.wireframe);
  EXPECT_EQ(actual.invertVert, expected.invertVert);
  EXPECT_EQ(actual.invertHor, expected.invertHor);
  EXPECT_FLOAT_EQ(actual.globalBrightness, expected.globalBrightness);
  EXPECT_DOUBLE_EQ(actual.fov, expected.fov);
  EXPECT_DOUBLE_EQ(actual.near, expected.near);
  EXPECT_DOUBLE_EQ(actual.far, expected.far);
  EXPECT_EQ(actual.fullscreen, expected.fullscreen);
}

} // namespace

TEST(Settings, MissingFileIsReportedAndEveryDefaultUsed) {
  // A value that is not the default: the 0.01 expected at the end can then come only from
  // readSettings setting the global again.
  strafeSensitivity = 7.0;
  CaptureStdout();
  const Settings settings = readSettings("no/such/dir/settings.ini");
  EXPECT_EQ(GetCapturedStdout(),
            "ERROR: Failed to load 'no/such/dir/settings.ini'. Using default values instead.\n");
  // The values follow the order of the struct's members. The last member is left out and takes its
  // default.
  expectSettings(settings, {1280, 768, "KEL 2021", false, false, false, 0.5f, 60.0, 0.1, 100.0});
  EXPECT_DOUBLE_EQ(strafeSensitivity, 0.01);
}

TEST(Settings, DirectoryInPlaceOfTheFileIsReportedAsOneAndEveryDefaultUsed) {
  const fs::path directory =
      fs::temp_directory_path() / ("kel-settings-dir-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  CaptureStdout();
  const Settings settings = readSettings(directory.string());
  // Ends the capture and is taken before the checks, so that their own failure messages are not
  // swallowed.
  const std::string log = GetCapturedStdout();
  fs::remove_all(directory);
  // Two lines are expected: the general one that a missing file gets too, then one that gives the
  // cause.
  EXPECT_EQ(log, "ERROR: Failed to load '" + directory.string() +
                     "'. Using default values instead.\nERROR: SETTINGS: '" + directory.string() +
                     "': it is a directory, not a file.\n");
  EXPECT_EQ(settings.width, 1280);
  EXPECT_EQ(settings.title, "KEL 2021");
}

TEST(Settings, EveryKeyIsReadFromItsSection) {
  CaptureStdout();
  // The numbers and the title all differ from their defaults, so a key that was not read shows up.
  // The booleans are spelt in different ways: true, on and 1.
  const Settings settings = readFrom(
      "[window]\nwidth = 800\nheight = 600\ntitle = Pirates ahoy\nfullscreen = 1\n"
      "[camera]\nwireframe = true\ninvertVert = on\ninvertHor = 1\nfov = 75.5\nnear = 0.5\n"
      "far = 250\nstrafeSensitivity = 0.25\n"
      "[game]\nglobalBrightness = 0.8\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  expectSettings(settings,
                 {800, 600, "Pirates ahoy", true, true, true, 0.8f, 75.5, 0.5, 250.0, true});
  EXPECT_DOUBLE_EQ(strafeSensitivity, 0.25);
}

TEST(Settings, QueryRulesOfTheIniReader) {
  struct Case {
    const char* name;
    const char* file;
    int width;
    int height;
    bool wireframe;
    double fov;
  };
  // Whole numbers follow C's prefixes, so 0x400 is 1024 and 010 is 8. Inih joins the values of a
  // repeated key with a line break: a number stops at the first, 300, while "true", a line break
  // and "true" is no boolean word and gives the default. After a line it cannot parse, inih goes
  // on, so height = 400 is still read.
  const Case cases[] = {
      {"hexadecimal width", "[window]\nwidth = 0x400\n", 1024, 768, false, 60.0},
      {"octal width", "[window]\nwidth = 010\n", 8, 768, false, 60.0},
      {"Yes is true", "[camera]\nwireframe = Yes\n", 1280, 768, true, 60.0},
      {"OFF is false", "[camera]\nwireframe = OFF\n", 1280, 768, false, 60.0},
      {"2 is no boolean", "[camera]\nwireframe = 2\n", 1280, 768, false, 60.0},
      {"sections and keys ignore case", "[WINDOW]\nWidth = 900\n[Camera]\nWIREFRAME = yes\n",
       900, 768, true, 60.0},
      {"colon separator and inline comment", "[window]\nwidth: 700 ; narrow\n", 700, 768, false,
       60.0},
      {"key given twice: numbers read the first, booleans fall back",
       "[window]\nwidth = 300\nwidth = 400\n[camera]\nwireframe = true\nwireframe = true\n", 300,
       768, false, 60.0},
      {"syntax error in the middle: values around it are read",
       "[window]\nwidth = 500\nthis line is no key\nheight = 400\n[camera]\nfov = 90\n", 500, 400,
       false, 90.0},
      {"byte-order mark is skipped", "\xEF\xBB\xBF[window]\nwidth = 320\n", 320, 768, false, 60.0},
      {"key in the wrong section is not read", "[camera]\nwidth = 320\n", 1280, 768, false, 60.0},
  };
  for (const auto& c : cases) {
    CaptureStdout();
    const Settings settings = readFrom(c.file);
    // Nothing in a file that opens is reported: what cannot be read takes its default.
    EXPECT_EQ(GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(settings.width, c.width) << c.name;
    EXPECT_EQ(settings.height, c.height) << c.name;
    EXPECT_EQ(settings.wireframe, c.wireframe) << c.name;
    EXPECT_DOUBLE_EQ(settings.fov, c.fov) << c.name;
  }
}

// The value of a numeric key, by its name.
double numberOf(const Settings& settings, const std::string& key) {
  if (key == "width") return settings.width;
  if (key == "height") return settings.height;
  if (key == "fov") return settings.fov;
  if (key == "near") return settings.near;
  if (key == "far") return settings.far;
  // A float widened to double: the default 0.5 is exact, but a row with 0.8 would not match,
  // because 0.8f and 0.8 differ as doubles.
  if (key == "globalBrightness") return settings.globalBrightness;
  // Any other name ends here, so a mistyped key in a row would be compared with strafeSensitivity.
  return strafeSensitivity;
}

// A number is read as written, whole, or refused with one line naming the file and the key, and
// the key takes its default: strtol and strtod would read a prefix ("1e3" as 1, "640px" as 640)
// and a cast would wrap what an int cannot hold.
TEST(Settings, NumbersAreReadAsWrittenOrRefusedWithTheirDefault) {
  struct Case {
    const char* section;
    const char* key;
    const char* text; // what follows "key = "
    double value;     // what the key holds then
    bool refused;     // with a WARNING line, and the default
  };
  // The refused numbers sit just outside what the types hold. 4294968320 is 2^32 + 1024 and would
  // wrap to a believable width of 1024; 2147483648 is one more than the largest int; 1e39 fits a
  // double but lies beyond the range of a float. Accepted forms include hexadecimal fractions:
  // 0x1p-3 is 1/8, or 0.125.
  const Case cases[] = {
      {"window", "width", "2147483647", 2147483647, false},
      {"window", "width", "-640", -640, false}, // the window refuses it, naming the file
      {"window", "width", "0x400", 1024, false},
      {"window", "width", "+800", 800, false},
      {"window", "width", "300\nwidth = 1e3", 300, false}, // a key given twice: the first
      {"window", "width", "4294968320", 1280, true},
      {"window", "width", "2147483648", 1280, true},
      {"window", "height", "-2147483649", 768, true},
      {"window", "width", "99999999999999999999", 1280, true},
      {"window", "width", "1e3", 1280, true},
      {"window", "width", "640px", 1280, true},
      {"window", "width", "abc", 1280, true},
      {"window", "width", "0x", 1280, true},
      {"window", "width", "", 1280, true},
      {"camera", "fov", "1e3", 1000, false},
      {"camera", "far", "-3.4e38", -3.4e38, false},
      {"camera", "near", "0x1p-3", 0.125, false},
      {"camera", "fov", "1e39", 60, true},
      {"camera", "fov", "inf", 60, true},
      {"camera", "fov", "nan", 60, true},
      {"camera", "near", "0.5m", 0.1, true},
      {"camera", "far", "ninety", 100, true},
      {"game", "globalBrightness", "1e308", 0.5, true},
      {"camera", "strafeSensitivity", "wide", 0.01, true},
  };
  const fs::path path = fs::temp_directory_path() /
                        ("kel-settings-numbers-" + std::to_string(::getpid()) + ".ini");
  for (const Case& c : cases) {
    const std::string line = std::string(c.key) + " = " + c.text;
    // Truncating leaves just this row's key in the file, so a warning can come from no other row.
    std::ofstream(path, std::ios::trunc) << "[" << c.section << "]\n" << line << "\n";
    CaptureStdout();
    const Settings settings = readSettings(path.string());
    const std::string log = GetCapturedStdout();
    EXPECT_DOUBLE_EQ(numberOf(settings, c.key), c.value) << line;
    if (!c.refused) {
      EXPECT_EQ(log, "") << line;
      continue;
    }
    // Chooses the wording of the warning: these two keys are read as whole numbers, the others as
    // fractions with a different range.
    const bool whole = std::string(c.key) == "width" || std::string(c.key) == "height";
    std::ostringstream fallback;
    // A stream prints 1280 and 0.1 without padding, as the warning does; std::to_string would give
    // 1280.000000.
    fallback << c.value;
    // The warning ends an empty value right after the equals sign, though the line in the file has
    // a space there. This is why the text is built again instead of using the line as written.
    const std::string written = std::string(c.key) + " =" + (*c.text ? " " : "") + c.text;
    EXPECT_EQ(log, "WARNING: SETTINGS: '" + path.string() + "': " + written +
                       (whole ? " is not a whole number from -2147483648 to 2147483647; using "
                              : " is not a finite number from -3.4e38 to 3.4e38; using ") +
                       fallback.str() + "\n")
        << line;
  }
  fs::remove(path);
}

// The file is read once: what takes its place right after the read changes nothing, and a FIFO
// renamed over it is never opened.
TEST(Settings, ValuesAreThoseOfTheOneReadWhateverTakesTheFilesPlaceAfterIt) {
  const fs::path path = fs::temp_directory_path() /
                        ("kel-settings-swapped-" + std::to_string(::getpid()) + ".ini");
  for (const Swap swap : {Swap::otherBytes, Swap::fifo}) {
    std::ofstream(path, std::ios::trunc) << "[window]\nwidth = 800\n";
    // Made after the file is written and before it is read, and kept alive over the read, so that
    // the swap falls after the first read.
    const SwapAfterRead swapper(path.string(), swap, "[window]\nwidth = 640\n");
    CaptureStdout();
    const Settings settings = readSettings(path.string());
    EXPECT_EQ(GetCapturedStdout(), "") << swapName(swap);
    // Without this check the width of 800 would prove nothing, since it would also come out if no
    // swap had happened.
    EXPECT_EQ(swapper.swaps(), 1) << swapName(swap);
    // 800 is from the bytes first written; 640 would mean that the path was read again after the
    // swap.
    EXPECT_EQ(settings.width, 800) << swapName(swap);
    // Clears the path of whatever the swap put there before the next kind is tried.
    fs::remove(path);
  }
}

TEST(Settings, ShippedFileHoldsEveryDefault) {
  // Taken from the source tree, so the working directory does not matter.
  const fs::path shipped = fs::path(KEL_SOURCE_DIR) / "assets" / "settings.ini";
  CaptureStdout();
  const Settings settings = readSettings(shipped.string());
  EXPECT_EQ(GetCapturedStdout(), "");
  // Ties the shipped file to the struct's defaults: changing a value in one of them alone fails
  // here.
  expectSettings(settings, Settings{});
  EXPECT_DOUBLE_EQ(strafeSensitivity, 0.01);
}

namespace {

// Writes a file, making its folders.
void writeFile(const fs::path& path, const std::string& content) {
  // An ofstream creates a file but not its missing folders, so they must exist first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << content;
}

} // namespace

TEST(Settings, ThePlayersOwnFileIsFoundWhereTheConfigurationFoldersSay) {
  struct Case {
    const char* name;
    const char* configHome;
    const char* home;
    const char* expected;
  };
  // An absolute XDG_CONFIG_HOME wins, then .config under HOME. A null unsets the variable; with
  // neither folder known the path is empty.
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/srv/config", "/home/anne", "/srv/config/kel2021/settings.ini"},
      {"no XDG_CONFIG_HOME: ~/.config", nullptr, "/home/anne", "/home/anne/.config/kel2021/settings.ini"},
      {"an empty XDG_CONFIG_HOME counts as unset", "", "/home/anne",
       "/home/anne/.config/kel2021/settings.ini"},
      {"a relative XDG_CONFIG_HOME is ignored", "config", "/home/anne",
       "/home/anne/.config/kel2021/settings.ini"},
      {"neither folder known", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(userSettingsPath(), c.expected) << c.name;
  }
}

TEST(Settings, ThePlayersOwnFileIsReadInPlaceOfTheDataFolders) {
  const fs::path root = fs::temp_directory_path() / ("kel-user-settings-" + std::to_string(::getpid()));
  const fs::path dataFolder = root / "data";
  const fs::path configHome = root / "config";
  const fs::path userFile = configHome / "kel2021" / "settings.ini";
  writeFile(dataFolder / "assets" / "settings.ini", "[window]\nwidth = 1024\n");
  const fs::path previous = fs::current_path();
  // The fallback 'assets/settings.ini' is a relative path, so the data folder must be the working
  // directory while the settings are read.
  fs::current_path(dataFolder);
  // An absolute folder here takes precedence over HOME, which can therefore stay as it is.
  const ScopedVariable variable("XDG_CONFIG_HOME", configHome.c_str());

  struct Case {
    const char* name;
    const char* userFile; // null: none; "/": a directory in its place; "@": a loop of links
    int width;
    std::string log;
  };
  const std::string reading = "INFO: SETTINGS: Reading the player's settings from '" +
                              userFile.string() + "'\n";
  // The width tells which source was used: 1024 is the data folder's file, 800 the player's and
  // 1280 the built-in default. A directory counts as the player's file and ends in defaults,
  // whereas a path that cannot be opened falls back to the data folder.
  const Case cases[] = {
      {"no file of the player's: the data folder's", nullptr, 1024, ""},
      {"the player's file", "[window]\nwidth = 800\nheight = 600\n", 800, reading},
      {"a directory in its place: its error line and the defaults", "/", 1280,
       reading + "ERROR: Failed to load '" + userFile.string() +
           "'. Using default values instead.\nERROR: SETTINGS: '" + userFile.string() +
           "': it is a directory, not a file.\n"},
      // It cannot even be opened: the game says so and reads the data folder's.
      {"a loop of links in its place: its warning and the data folder's", "@", 1024,
       "WARNING: SETTINGS: The player's settings '" + userFile.string() +
           "' cannot be read (Too many levels of symbolic links); reading 'assets/settings.ini' "
           "instead\n"},
  };
  for (const Case& c : cases) {
    // Each row starts without a player's folder; otherwise the file, directory or link of the row
    // before would still be in place.
    fs::remove_all(configHome);
    if (c.userFile != nullptr && std::string(c.userFile) == "/") {
      fs::create_directories(userFile);
    } else if (c.userFile != nullptr && std::string(c.userFile) == "@") {
      fs::create_directories(userFile.parent_path());
      // A link that points to itself never resolves, so opening it fails with the "Too many levels
      // of symbolic links" that the row expects. The parent folder has to exist before the link
      // can be made.
      fs::create_symlink(userFile, userFile);
    } else if (c.userFile != nullptr) {
      writeFile(userFile, c.userFile);
    }
    CaptureStdout();
    const Settings settings = readGameSettings();
    EXPECT_EQ(GetCapturedStdout(), c.log) << c.name;
    EXPECT_EQ(settings.width, c.width) << c.name;
  }
  // Leaves the scratch folder before it is deleted, so that later tests do not run in a working
  // directory that is gone.
  fs::current_path(previous);
  fs::remove_all(root);
}
