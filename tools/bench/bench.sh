#!/usr/bin/env bash
# The game's performance figures in one run, on the software Vulkan driver under a private Xvfb.
# Nothing is asserted: the figures are printed.
#
#   tools/bench/bench.sh [frames]
#
#  1. Time from process start to the first presented frame of the real game, three starts with
#     Mesa's shader cache disabled and three with it warm (median and each run).
#  2. Median and 95th-percentile frame time over [frames] frames (default 2000) of the full level
#     at the settings' size (1280 x 768), and the same for the floor: the framework's
#     clear-and-present loop with no scene, run just before and just after the level.
#  3. Heap allocations per steady-state frame and the peak resident memory (VmHWM) of that run.
#  4. The frame cost of the same frames every run: the timedemo of demos/pirate.kdemo (the game
#     replaying it as fast as it can, timed by the wall clock), three runs.
#  5. What recording a demo costs: the level on the fixed step for [frames] frames with and
#     without --record, alternately, three runs each (the frame probe's medians).
#  6. CPU time per frame of the world update alone (Google Benchmark), when libbenchmark-dev is
#     installed.
#
# Builds into build-bench/ unless KEL_BENCH_BUILD names a build tree to use (it is configured and
# the benchmark targets built there).
set -euo pipefail
cd "$(dirname "$0")/../.."

frames="${1:-2000}"
build="${KEL_BENCH_BUILD:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
targets="kel_game kel_render_bench kel_game_bench kel_floor_bench"
if cmake --build "$build" --target help | grep kel_world_bench > /dev/null; then
  targets="$targets kel_world_bench"
fi
cmake --build "$build" -j2 --target $targets > /dev/null

work=$(mktemp -d)
source tools/lib/private-xvfb.sh
start_private_xvfb
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json

echo "bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start, $(date -u +%FT%TZ)"

# The "first presented frame after" figure of one start of the game.
first_frame() {
  "$build/tools/bench/kel_render_bench" "$build/src/kel_game" 2>/dev/null | sed -n 's/^first presented frame after *//p' | cut -d' ' -f1
}
# The median of the numbers given, and the numbers.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f s (runs:", v[int((NR+1)/2)]}'
  printf ' %s' "$@"; echo ')'
}

echo "== time to the first presented frame (kel_game, 3 starts each)"
cold=(); warm=()
for _ in 1 2 3; do cold+=("$(MESA_SHADER_CACHE_DISABLE=true first_frame)"); done
first_frame > /dev/null # fills Mesa's cache
for _ in 1 2 3; do warm+=("$(first_frame)"); done
echo "shader cache disabled   $(median_of "${cold[@]}")"
echo "shader cache warm       $(median_of "${warm[@]}")"

# Runs a probed program and prints its report; the program's own log goes to a file.
probed_run() {
  local name="$1" binary="$2"
  KEL_BENCH_FRAMES="$frames" KEL_BENCH_REPORT="$work/$name.report" "$binary" > "$work/$name.log" 2>&1 || {
    echo "$name failed; the end of its log:"; tail -5 "$work/$name.log"; return 1; }
  cat "$work/$name.report"
}
value() { sed -n "s/^$2 //p" "$1" | cut -d' ' -f1; }

echo "== frame times over $frames frames at the settings' size (after 300 warm-up frames)"
echo "-- floor: clear and present, no scene (before the level)"
probed_run floor1 "$build/tools/bench/kel_floor_bench" | sed 's/^/   /'
echo "-- full level (kel_game_bench: the game with the frame probe and allocation counter)"
probed_run level "$build/tools/bench/kel_game_bench" | sed 's/^/   /'
echo "-- floor again (after the level)"
probed_run floor2 "$build/tools/bench/kel_floor_bench" | sed 's/^/   /'
awk -v l="$(value "$work/level.report" frame_ms_median)" \
    -v a="$(value "$work/floor1.report" frame_ms_median)" \
    -v b="$(value "$work/floor2.report" frame_ms_median)" \
    'BEGIN { f = (a + b) / 2; printf "level median / floor median = %.3f / %.3f = %.2f\n", l, f, l / f }'

echo "== frame cost: timedemo of demos/pirate.kdemo, 3 runs"
for _ in 1 2 3; do
  "$build/src/kel_game" --replay demos/pirate.kdemo --timedemo 2>&1 | sed -n 's/^INFO: TIMEDEMO: /   /p'
done

echo "== recording's cost: $frames frames on the fixed step, alternately without and with --record"
for run in 1 2 3; do
  for record in no yes; do
    arguments=(--fixed-step 0.016666668)
    [ "$record" = yes ] && arguments+=(--record "$work/recorded.kdemo")
    KEL_BENCH_FRAMES="$frames" KEL_BENCH_REPORT="$work/record-$record.report" \
      "$build/tools/bench/kel_game_bench" "${arguments[@]}" > "$work/record-$record.log" 2>&1
    echo "   run $run, record $record: median frame $(value "$work/record-$record.report" frame_ms_median) ms"
  done
done
echo "   demo written: $(stat -c %s "$work/recorded.kdemo") bytes for $frames frames"

if [ -x "$build/tools/bench/kel_world_bench" ]; then
  echo "== world update CPU time per frame (Google Benchmark, 5 repetitions, aggregates)"
  "$build/tools/bench/kel_world_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.5 2>&1 | grep -E '^(BM_|-|Benchmark)' | grep -v '_cv '
else
  echo "== world update: not built (libbenchmark-dev is not installed)"
fi
echo "bench: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
