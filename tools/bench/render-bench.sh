#!/usr/bin/env bash
# The renderer's benchmark: time from start to the first presented frame, and the frame rate,
# of the real game on the software Vulkan driver under a private Xvfb. Nothing is asserted.
#
#   tools/bench/render-bench.sh [--validation]
#
# Starts twice: first with Mesa's shader cache disabled (a cold start: every pipeline compiled),
# then with it on and warm. The frame rate is the timedemo of demos/pirate.kdemo: the same
# frames on every run and every machine. --validation adds the Khronos validation layer with synchronisation
# checks, as the tests run it. Builds into build-bench/ unless KEL_BENCH_BUILD names a build tree
# that already has kel_game and kel_render_bench.
set -euo pipefail
cd "$(dirname "$0")/../.."

validation=0
if [ "${1:-}" = "--validation" ]; then validation=1; shift; fi

build="${KEL_BENCH_BUILD:-build-bench}"
if [ -z "${KEL_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" -j2 --target kel_game kel_render_bench > /dev/null
fi

source tools/lib/private-xvfb.sh
start_private_xvfb
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
if [ "$validation" = 1 ]; then
  export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
  export VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
fi

echo "render-bench: $(nproc) cores, validation $([ "$validation" = 1 ] && echo on || echo off)"
echo "== cold start (MESA_SHADER_CACHE_DISABLE=true)"
MESA_SHADER_CACHE_DISABLE=true "$build/tools/bench/kel_render_bench" "$build/src/kel_game"
echo "== warm start (Mesa's shader cache filled by the run before)"
"$build/tools/bench/kel_render_bench" "$build/src/kel_game" > /dev/null || true
"$build/tools/bench/kel_render_bench" "$build/src/kel_game"
echo "== frame rate: timedemo of demos/pirate.kdemo"
"$build/src/kel_game" --replay demos/pirate.kdemo --timedemo 2>&1 | sed -n 's/^INFO: TIMEDEMO: //p'
