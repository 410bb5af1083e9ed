#!/usr/bin/env bash
# Installs what is missing, builds the game and makes its Debian package with CPack from the
# install rules (packaging/CMakeLists.txt); prints the package's path. Install it with
#   sudo apt install ./build/package/kel2021_<version>_<architecture>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The install rules need only the game; the tests and tools need not be built.
cmake --build build -j2 --target kel_game
rm -rf build/package
cpack -G DEB --config build/CPackConfig.cmake -B build/package
echo "package: $(ls "$PWD"/build/package/*.deb)"
