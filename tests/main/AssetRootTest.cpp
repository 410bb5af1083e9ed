// Where the game reads its data: the working directory's assets/ first, the installed data beside
// the executable second, on real folders made for each case.
#include "main/AssetRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds real folder trees and checks which of two candidate folders is chosen as the one whose
// assets/ the program reads. Each case puts nothing, a folder or a plain file named assets into
// both candidates, then asks findAssetRoot for the answer and enterAssetRoot for its effects: a
// changed working directory, a printed line or a thrown error. The working directory belongs to
// the whole process, so a guard puts it back after each case. The remaining tests check how the
// installed folder is derived from an executable's path, and that path itself.
enum class Entry { none, folder, file };

// A scratch tree holding a working directory and an install prefix laid out as the install rules
// lay it out (KEL_INSTALL_GAME_DIR and KEL_INSTALL_DATA_DIR below the prefix); removed at the end.
struct ScratchTree {
  fs::path top;
  fs::path work;
  fs::path executable;
  fs::path installedData;

  ScratchTree() {
    std::string pattern = (fs::temp_directory_path() / "kel-asset-root-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string and holds
    // the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    top = pattern;
    work = top / "work";
    executable = top / "prefix" / KEL_INSTALL_GAME_DIR / "kel_game";
    installedData = top / "prefix" / KEL_INSTALL_DATA_DIR;
    fs::create_directories(work);
    // The stream below creates a file but no folders, so the parent has to exist first. The
    // installed data folder is left to place().
    fs::create_directories(executable.parent_path());
    std::ofstream(executable) << "not run";
  }
  ~ScratchTree() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }

  // Puts an assets entry of the given kind into `folder`.
  static void place(const fs::path& folder, Entry entry) {
    // Runs for Entry::none as well, so that case is a folder which exists but has no assets in it.
    fs::create_directories(folder);
    if (entry == Entry::folder) fs::create_directories(folder / "assets" / "shader");
    if (entry == Entry::file) std::ofstream(folder / "assets") << "not a folder";
  }
};

// Restores the test program's working directory, which enterAssetRoot may change.
struct WorkingDirectoryGuard {
  // Taken when the guard is constructed, so the guard has to be declared before the directory is
  // changed.
  fs::path previous = fs::current_path();
  ~WorkingDirectoryGuard() { fs::current_path(previous); }
};

} // namespace

TEST(AssetRoot, InstalledDataFolderFollowsTheInstallRules) {
  const fs::path prefix = "/opt/kel";
  EXPECT_EQ(installedDataFolder(prefix / KEL_INSTALL_GAME_DIR / "kel_game"),
            prefix / KEL_INSTALL_DATA_DIR);
  // An empty path stands for an unknown executable and must give an empty folder, not one relative
  // to the working directory.
  EXPECT_EQ(installedDataFolder({}), fs::path());
}

TEST(AssetRoot, WorkingDirectoryFirstInstalledDataSecondElseStopNamingBoth) {
  enum class Outcome { workingDirectory, installed, stop };
  struct Case {
    const char* name;
    Entry inWorkingDirectory;
    Entry installed;
    // When false, an empty executable path is passed, so installed data present in the tree must
    // still not be found.
    bool executableKnown;
    Outcome outcome;
  };
  const Case cases[] = {
      {"both have assets/: the working directory wins", Entry::folder, Entry::folder, true,
       Outcome::workingDirectory},
      {"only the working directory", Entry::folder, Entry::none, true, Outcome::workingDirectory},
      {"only the installed data", Entry::none, Entry::folder, true, Outcome::installed},
      {"a file named assets is no folder", Entry::file, Entry::folder, true, Outcome::installed},
      {"neither", Entry::none, Entry::none, true, Outcome::stop},
      {"neither folder holds a folder", Entry::file, Entry::file, true, Outcome::stop},
      {"no assets/ here and the executable unknown", Entry::none, Entry::folder, false,
       Outcome::stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchTree tree;
    ScratchTree::place(tree.work, c.inWorkingDirectory);
    ScratchTree::place(tree.installedData, c.installed);
    const fs::path executable = c.executableKnown ? tree.executable : fs::path();
    // Declared after the tree and so destroyed before it: the process leaves the scratch folder
    // before that folder is removed.
    const WorkingDirectoryGuard guard;
    fs::current_path(tree.work);

    // The empty path is how findAssetRoot says that neither place will do; enterAssetRoot throws
    // in the same case.
    const fs::path expectedRoot = c.outcome == Outcome::workingDirectory ? tree.work
                                  : c.outcome == Outcome::installed      ? tree.installedData
                                                                         : fs::path();
    EXPECT_EQ(findAssetRoot(tree.work, executable), expectedRoot);

    CaptureStdout();
    std::string failure;
    try {
      enterAssetRoot(tree.work, executable);
    } catch (const std::runtime_error& error) {
      // Stays empty unless something was thrown, so the comparisons with "" below also prove that
      // no error occurred.
      failure = error.what();
    }
    const std::string output = GetCapturedStdout();

    switch (c.outcome) {
    case Outcome::workingDirectory:
      EXPECT_EQ(failure, "");
      EXPECT_EQ(output, "");
      EXPECT_EQ(fs::current_path(), tree.work);
      break;
    case Outcome::installed:
      EXPECT_EQ(failure, "");
      EXPECT_EQ(output, "INFO: GAME: No assets/ folder in the working directory; reading the "
                        "installed data in " +
                            (tree.installedData / "assets").string() + "\n");
      EXPECT_EQ(fs::current_path(), tree.installedData);
      // A relative path, so it is found only if the change of directory really took effect.
      EXPECT_TRUE(fs::is_directory("assets/shader"));
      break;
    case Outcome::stop:
      EXPECT_EQ(output, "");
      // A refusal must leave the process where it was.
      EXPECT_EQ(fs::current_path(), tree.work);
      EXPECT_NE(failure.find((tree.work / "assets").string() + " (the working directory)"),
                std::string::npos)
          << failure;
      const std::string installedPlace =
          c.executableKnown ? (tree.installedData / "assets").string() + " (the installed data)"
                            : std::string("(the executable's path is unknown)");
      EXPECT_NE(failure.find(installedPlace), std::string::npos) << failure;
      break;
    }
  }
}

TEST(AssetRoot, RunningExecutableIsThisProgram) {
  const fs::path executable = runningExecutable();
  ASSERT_FALSE(executable.empty());
  EXPECT_TRUE(executable.is_absolute());
  // The name of the test program this file is built into; renaming that program means changing it
  // here.
  EXPECT_EQ(executable.filename(), "settings_test");
  EXPECT_TRUE(fs::is_regular_file(executable));
}
