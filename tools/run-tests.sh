#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The tests start their own
# private X servers, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
ctest --test-dir build --output-on-failure --parallel 2
