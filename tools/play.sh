#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it. Without a display it plays a short
# demo on a private X server instead: the game runs for a few seconds (KEL_DEMO_SECONDS, default
# 8), its window is closed as a window manager's close button closes it, and a screenshot taken
# just before is saved; its path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target kel_game kel_close_window

game=build/src/kel_game
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$game"
fi

echo "play: no display; running a short demo on a private X server"
source tools/lib/private-xvfb.sh
start_private_xvfb
game_pid=""
cleanup() {
  if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

export VK_DRIVER_FILES=${VK_DRIVER_FILES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
"$game" &
game_pid=$!
sleep "${KEL_DEMO_SECONDS:-8}"

screenshot="$PWD/build/demo-screenshot.png"
import -silent -window root "$screenshot"
build/tools/kel_close_window "$game_pid"
status=0
wait "$game_pid" || status=$?
game_pid=""
echo "play: the game exited with code $status"
echo "play: screenshot saved to $screenshot"
exit "$status"
