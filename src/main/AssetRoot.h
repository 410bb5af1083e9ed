// Where the game reads its data: the folder holding assets/. Every asset path of the game is
// relative ("assets/settings.ini", "assets/shader/..."), so the entry makes that folder the
// working directory once, before anything is read.
#pragma once

#include <filesystem>

// The installed data folder that belongs to the executable at `executable`: the one the install
// rules put beside it (for /usr/games/kel_game, /usr/share/games/kel2021). Empty when the
// executable's path is unknown.
std::filesystem::path installedDataFolder(const std::filesystem::path& executable);

// The folder whose assets/ the game reads: the working directory when it has an assets/ folder,
// else the executable's installed data folder when that has one, else an empty path. An empty
// working directory stands for one that no longer exists.
std::filesystem::path findAssetRoot(const std::filesystem::path& workingDirectory,
                                    const std::filesystem::path& executable);

// Makes the folder found by findAssetRoot the working directory. Changing to the installed data
// is said in one INFO line; with neither folder it throws, naming both places it looked.
void enterAssetRoot(const std::filesystem::path& workingDirectory,
                    const std::filesystem::path& executable);

// The running executable's own path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path runningExecutable();
