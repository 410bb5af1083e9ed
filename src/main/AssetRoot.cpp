// Where the game reads its data: the working directory first, the installed data second.
#include "main/AssetRoot.h"

#include "log/Log.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Whether `folder` holds an assets/ folder (a link to one counts, as the game follows it too).
bool hasAssets(const fs::path& folder) {
  std::error_code ignored;
  return !folder.empty() && fs::is_directory(folder / "assets", ignored);
}

} // namespace

fs::path installedDataFolder(const fs::path& executable) {
  if (executable.empty()) return {};
  // KEL_DATA_FROM_EXECUTABLE is computed from the install rules' folders (packaging/), so the
  // lookup follows them wherever the prefix is.
  return (executable.parent_path() / KEL_DATA_FROM_EXECUTABLE).lexically_normal();
}

fs::path findAssetRoot(const fs::path& workingDirectory, const fs::path& executable) {
  if (hasAssets(workingDirectory)) return workingDirectory;
  const fs::path installed = installedDataFolder(executable);
  if (hasAssets(installed)) return installed;
  return {};
}

void enterAssetRoot(const fs::path& workingDirectory, const fs::path& executable) {
  const fs::path root = findAssetRoot(workingDirectory, executable);
  if (root.empty()) {
    const fs::path installed = installedDataFolder(executable);
    const std::string installedText =
        installed.empty() ? std::string("the installed data (the executable's path is unknown)")
                          : (installed / "assets").string() + " (the installed data)";
    const std::string workingText =
        workingDirectory.empty() ? std::string("the working directory (it no longer exists)")
                                 : (workingDirectory / "assets").string() + " (the working directory)";
    throw std::runtime_error("no assets/ folder found in " + workingText + " nor in " +
                             installedText);
  }
  // Started where its data is, as from the repository's top folder: nothing changes, nothing said.
  if (root == workingDirectory) return;
  fs::current_path(root);
  logLine(LogLevel::info, "GAME",
          "No assets/ folder in the working directory; reading the installed data in " +
              (root / "assets").string());
}

fs::path runningExecutable() {
  std::error_code failed;
  fs::path executable = fs::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  return executable;
}
