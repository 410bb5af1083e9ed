#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The tests start their own
# private X servers, so no display is needed. A second pass builds the game and the unit tests
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs them with the play session.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step says when it starts, so a slow run shows where its time went.
step() { echo "== $(date +%T) $*"; }

step "installing what is missing"
bash tools/install-deps.sh
step "building"
# Line tables (-g1) are all a failing test's backtrace needs; full debug information would make
# the build a quarter slower.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j2
step "testing"
ctest --test-dir build --output-on-failure --parallel 2

# The sanitizer pass: only the game, the unit tests and the play session are built. The
# framework's and the renderer's device tests stay in the first pass: the sanitized game runs the
# same code through the play session, and building them twice would cost CI its time limit.
sanitized_tests=(
  diagnostics_test settings_test device_choice_test data_file_test isolation_test
  controls_test rig_test
  world_test audio_test audio_no_device_test play_session_e2e_test
)
# Warnings are errors in the first pass; the sanitizers' instrumentation can make the compiler
# warn about code it did not warn about before, so this pass only shows them.
step "building with the sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_SANITIZE=ON
cmake --build build-sanitize -j2 --target kel_game "${sanitized_tests[@]}"
# Every sanitizer report fails its test: UndefinedBehaviorSanitizer stops the process, and the
# rig fails a game whose log shows any report. The tests preload the sanitizer runtime themselves
# (KEL_TEST_PRELOAD in tests/CMakeLists.txt); the validation layer's own leaks are suppressed.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/rig/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Test executables that were not built register a placeholder test named <target>_NOT_BUILT.
step "testing with the sanitizers"
ctest --test-dir build-sanitize --output-on-failure --parallel 2 -E '_NOT_BUILT$'
