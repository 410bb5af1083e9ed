#!/usr/bin/env bash
# Regenerates every asset of the game (except the shaders) into <output directory>, by default the
# repository's assets/ directory: models, pictures, music, Lua scripts and settings.ini.
#
#   tools/assets/generate.sh [output directory]
#
# The model generator is built first, in build-assets/ of the repository, unless KEL_ASSET_MODELS
# names an already built kel_asset_models. Running it twice gives byte-identical files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="${1:-$repo/assets}"

models_tool="${KEL_ASSET_MODELS:-}"
if [ -z "$models_tool" ]; then
  build_dir="$repo/build-assets"
  cmake -S "$repo" -B "$build_dir" > /dev/null
  cmake --build "$build_dir" --target kel_asset_models -j2 > /dev/null
  models_tool="$build_dir/tools/assets/kel_asset_models"
fi

mkdir -p "$out/lua"
"$models_tool" "$out"
"$here/pictures.sh" "$out"
"$here/music.sh" "$out"
cp "$here/text/lua/Enemy.lua" "$here/text/lua/ParticleSpread.lua" "$out/lua/"
cp "$here/text/settings.ini" "$out/settings.ini"
echo "generate: assets written to $out"
