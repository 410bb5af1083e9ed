#!/usr/bin/env bash
# Where the frame's time goes: the per-draw table of the full level at the settings' size, on the
# software Vulkan driver under a private Xvfb. Nothing is asserted: the table is printed.
#
#   tools/bench/draw-table.sh [rounds]
#
# Runs the benchmark build of the game (kel_game_bench) with KEL_BENCH_DRAWS: blocks of frames
# with every draw, with none, with the shading floor (one full-screen pass of the scene's cel
# shader with the level's lights), and with every draw but one for each draw in turn, [rounds]
# times over (default 3); then frames that count each draw's fragments with occlusion queries.
# Builds into build-bench/ unless KEL_BENCH_BUILD names a build tree to use.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds="${1:-3}"
build="${KEL_BENCH_BUILD:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j2 --target kel_game_bench > /dev/null

work=$(mktemp -d)
source tools/lib/private-xvfb.sh
start_private_xvfb
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json

echo "draw table: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start, $(date -u +%FT%TZ)"
KEL_BENCH_DRAWS=1 KEL_BENCH_ROUNDS="$rounds" KEL_BENCH_REPORT="$work/table" \
  "$build/tools/bench/kel_game_bench" > "$work/log" 2>&1 || {
  echo "kel_game_bench failed; the end of its log:"; tail -5 "$work/log"; exit 1; }
cat "$work/table"
echo "draw table: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
