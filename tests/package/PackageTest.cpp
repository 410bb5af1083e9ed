// The Debian package, made by CPack from this build tree (the package_build test) and unpacked
// with dpkg-deb into a scratch root, nothing installed on the machine: the unpacked game started
// from an unrelated folder, the game without its data, the menu entry, the dependencies and
// lintian's verdict.
#include "GameOutput.h"
#include "GameTest.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct CommandResult {
  int exitCode = -1;
  std::string output; // standard output and standard error together
};

// Runs a shell command to its end; its exit code and everything it wrote.
CommandResult runShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buffer = {};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    result.output.append(buffer.data(), got);
  }
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Quotes a path for the shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The one .deb that package_build wrote; empty (and a failure) when there is not exactly one.
fs::path packageFile() {
  std::vector<fs::path> packages;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(KEL_PACKAGE_FOLDER, missing)) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  }
  if (packages.size() != 1) {
    ADD_FAILURE() << packages.size() << " packages in " << KEL_PACKAGE_FOLDER
                  << "; the package_build test makes one";
    return {};
  }
  return packages.front();
}

// The package unpacked by dpkg-deb into a fresh scratch root, removed again when it goes.
class UnpackedPackage {
public:
  UnpackedPackage() {
    std::string pattern = (fs::temp_directory_path() / "kel-package-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    deb_ = packageFile();
    if (deb_.empty()) return;
    const CommandResult unpacked = runShell("dpkg-deb -x " + quoted(deb_) + " " + quoted(root_));
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.output;
  }
  ~UnpackedPackage() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  UnpackedPackage(const UnpackedPackage&) = delete;
  UnpackedPackage& operator=(const UnpackedPackage&) = delete;

  const fs::path& deb() const { return deb_; }
  // A path inside the package, e.g. "usr/games/kel_game".
  fs::path operator/(const fs::path& inside) const { return root_ / inside; }

private:
  fs::path root_;
  fs::path deb_;
};

// The packaged paths, from the install rules' folders with the package's prefix /usr.
const fs::path packagedGame = fs::path("usr") / KEL_INSTALL_GAME_DIR / "kel_game";
const fs::path packagedData = fs::path("usr") / KEL_INSTALL_DATA_DIR;

// The unpacked game, run by the rig from an empty scratch folder that has no assets/.
class PackagedGameTest : public GameTest {
protected:
  void SetUp() override {
    package_ = std::make_unique<UnpackedPackage>();
    ASSERT_FALSE(package_->deb().empty());
    game_ = std::make_unique<GameSession>(*server_, GameProgram{*package_ / packagedGame, false});
  }
  void TearDown() override {
    GameTest::TearDown();
    package_.reset();
  }

  std::unique_ptr<UnpackedPackage> package_;
};

} // namespace

TEST_F(PackagedGameTest, StartsFromAnUnrelatedFolderPlaysAndEndsWithEscape) {
  ASSERT_FALSE(fs::exists(game().root() / "assets"));
  game().start();
  // The one line that says where the data comes from is the game's first.
  const std::string dataLine =
      "INFO: GAME: No assets/ folder in the working directory; reading the installed data in " +
      (*package_ / packagedData / "assets").string();
  ASSERT_TRUE(game().waitForLine(dataLine, 60s)) << game().log();
  EXPECT_EQ(game().lines().front().text, dataLine);

  const auto window = game().waitForWindow(120s);
  ASSERT_TRUE(window) << "no game window";
  EXPECT_EQ(window->title, "KEL 2021");
  const auto fps = game().waitForLine("FPS: ", 120s);
  ASSERT_TRUE(fps) << "no frames";
  EXPECT_GT(std::stoi(fps->text.substr(5)), 0);
  EXPECT_TRUE(game().hasLibraryLoaded("libVkLayer_khronos_validation"));

  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode) << "the game did not end after Escape";
  EXPECT_EQ(*exitCode, 0);
  EXPECT_TRUE(endsWithTheFullShutdown(game().lines())) << game().log();
  // The game read everything from the package and wrote nothing where it was started.
  EXPECT_TRUE(fs::is_empty(game().root()));
}

// A working directory that no longer exists has no assets/ either: the installed data is read.
TEST_F(PackagedGameTest, StartsFromADeletedFolderWithTheInstalledData) {
  game_ = std::make_unique<GameSession>(*server_, GameProgram{*package_ / packagedGame, false, true});
  game().startFixedStep(10);
  const auto exitCode = game().waitForExit(120s);
  ASSERT_TRUE(exitCode) << "the game did not end after its frames";
  EXPECT_EQ(*exitCode, 0) << game().log();
  EXPECT_TRUE(game().waitForLine(
      "INFO: GAME: No assets/ folder in the working directory; reading the installed data in " +
          (*package_ / packagedData / "assets").string(),
      0s))
      << game().log();
}

// A player's own settings file, made as the README says, sizes the installed game's window.
TEST_F(PackagedGameTest, ReadsThePlayersOwnSettingsFile) {
  game().writePlayerSettings("[window]\nwidth = 800\nheight = 600\n");
  game().start();
  const auto window = game().waitForWindow(120s);
  ASSERT_TRUE(window) << "no game window";
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, 600);
  EXPECT_TRUE(game().waitForLine("INFO: SETTINGS: Reading the player's settings from '" +
                                     game().playerSettingsPath().string() + "'",
                                 0s))
      << game().log();
  EXPECT_TRUE(game().closeLikeWindowManager());
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode) << "the game did not end after the close request";
  EXPECT_EQ(*exitCode, 0);
}

TEST_F(PackagedGameTest, WithoutItsDataStopsWithOneLineNamingBothPlaces) {
  fs::remove_all(*package_ / packagedData / "assets");
  game().start();
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode) << "the game did not stop";
  EXPECT_EQ(*exitCode, 1);
  const std::vector<std::string> expected = {
      "ERROR: GAME: The game stopped: no assets/ folder found in " +
      (game().root() / "assets").string() + " (the working directory) nor in " +
      (*package_ / packagedData / "assets").string() + " (the installed data)"};
  std::vector<std::string> log;
  for (const auto& line : game().lines()) log.push_back(line.text);
  EXPECT_EQ(log, expected);
}

TEST(PackageFiles, MenuEntryIsValidAndNamesThePackagedGameAndIcon) {
  const UnpackedPackage package;
  ASSERT_FALSE(package.deb().empty());
  const fs::path entry = package / "usr/share/applications/kel2021.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  // No error, no warning, no hint.
  const CommandResult validation = runShell("desktop-file-validate " + quoted(entry));
  EXPECT_EQ(validation.exitCode, 0);
  EXPECT_EQ(validation.output, "");

  std::set<std::string> keys;
  for (const std::string& line : linesOf(runShell("cat " + quoted(entry)).output)) keys.insert(line);
  // The menu runs the command from the search path, where /usr/games is.
  EXPECT_TRUE(keys.count("Exec=kel_game"));
  EXPECT_TRUE(fs::is_regular_file(package / packagedGame));
  EXPECT_EQ(fs::status(package / packagedGame).permissions() & fs::perms::others_exec,
            fs::perms::others_exec);
  EXPECT_TRUE(keys.count("Icon=kel2021"));
  // The icon is the generated one, byte for byte.
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const fs::path icon = package / "usr/share/icons/hicolor/256x256/apps/kel2021.png";
  ASSERT_TRUE(fs::is_regular_file(icon));
  EXPECT_TRUE(bytes(icon) == bytes(fs::path(KEL_SOURCE_DIR) / "assets/icons/kel2021.png"));
  // The game never reads the icon; the data folder holds only what it reads.
  EXPECT_FALSE(fs::exists(package / packagedData / "assets/icons"));
  EXPECT_TRUE(fs::is_regular_file(package / packagedData / "assets/settings.ini"));
}

TEST(PackageFiles, SoftwareCentreMetadataIsValidAndLaunchesTheMenuEntry) {
  const UnpackedPackage package;
  ASSERT_FALSE(package.deb().empty());
  const fs::path metainfo = package / "usr/share/metainfo/org.example.kel2021.metainfo.xml";
  ASSERT_TRUE(fs::is_regular_file(metainfo));
  const CommandResult validation =
      runShell("appstreamcli validate --no-net --pedantic " + quoted(metainfo));
  EXPECT_EQ(validation.exitCode, 0) << validation.output;
  const std::string text = runShell("cat " + quoted(metainfo)).output;
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">kel2021.desktop</launchable>"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(package / "usr/share/applications/kel2021.desktop"));
  EXPECT_NE(text.find("<release version=\"" KEL_GAME_VERSION "\""), std::string::npos);
}

TEST(PackageFiles, CopyrightNamesTheLicencesInDebiansForm) {
  const UnpackedPackage package;
  ASSERT_FALSE(package.deb().empty());
  const std::vector<std::string> lines =
      linesOf(runShell("cat " + quoted(package / "usr/share/doc/kel2021/copyright")).output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  const std::set<std::string> all(lines.begin(), lines.end());
  EXPECT_TRUE(all.count("License: Expat"));
  EXPECT_TRUE(all.count("License: Expat and bitstream-vera"));
  EXPECT_TRUE(all.count("License: bitstream-vera"));
  // The project's own licence file says the same.
  const std::string licence = runShell("head -n1 " + quoted(fs::path(KEL_SOURCE_DIR) / "LICENSE")).output;
  EXPECT_EQ(licence, "MIT License\n");
}

// Every shared library the packaged game links comes from a package that its Depends field
// names: dpkg-shlibdeps computed them, and none is missing.
TEST(PackageFiles, DependsOnThePackageOfEveryLinkedLibrary) {
  const UnpackedPackage package;
  ASSERT_FALSE(package.deb().empty());
  const CommandResult depends = runShell("dpkg-deb -f " + quoted(package.deb()) + " Depends");
  ASSERT_EQ(depends.exitCode, 0) << depends.output;
  const CommandResult needed =
      runShell("readelf -d " + quoted(package / packagedGame) +
               " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
  ASSERT_EQ(needed.exitCode, 0) << needed.output;
  // "libc6 (>= 2.34), libglfw3 (>= 3.3) | libglfw3-wayland (>= 3.3), ...": the words between
  // separators; versions among them do no harm.
  std::set<std::string> names;
  std::string word;
  for (const char c : depends.output + ",") {
    if (c == ' ' || c == ',' || c == '|' || c == '(' || c == ')' || c == '\n') {
      if (!word.empty()) names.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  const auto libraries = linesOf(needed.output);
  ASSERT_GT(libraries.size(), 5u) << needed.output;
  for (const std::string& library : libraries) {
    // The library in the machine's own multiarch folder (not, say, /lib32), and the packages
    // that hold it: "libvulkan1:amd64: /usr/lib/x86_64-linux-gnu/libvulkan.so.1".
    const CommandResult owner =
        runShell("dpkg -S \"*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/" + library + "\"");
    ASSERT_EQ(owner.exitCode, 0) << library << ": " << owner.output;
    bool named = false;
    for (const std::string& line : linesOf(owner.output)) {
      std::istringstream owners(line.substr(0, line.find(": ")));
      for (std::string package; std::getline(owners >> std::ws, package, ',');) {
        named = named || names.count(package.substr(0, package.find(':'))) > 0;
      }
    }
    EXPECT_TRUE(named) << library << " comes from a package that Depends does not name: "
                       << owner.output << "Depends: " << depends.output;
  }
  const CommandResult recommends =
      runShell("dpkg-deb -f " + quoted(package.deb()) + " Recommends");
  EXPECT_NE(recommends.output.find("mesa-vulkan-drivers"), std::string::npos) << recommends.output;
}

TEST(PackageFiles, LintianReportsNoError) {
  const fs::path deb = packageFile();
  ASSERT_FALSE(deb.empty());
  const CommandResult lintian = runShell("lintian --no-cfg " + quoted(deb));
  std::vector<std::string> errors;
  for (const std::string& line : linesOf(lintian.output)) {
    if (line.rfind("E: ", 0) == 0) errors.push_back(line);
  }
  EXPECT_TRUE(errors.empty()) << lintian.output;
  // Lintian ends with 0 only when it checked the package and found no error.
  EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
  // Its warnings stay visible in the test's output.
  std::cout << lintian.output;
}
