#!/usr/bin/env bash
# Installs the Debian packages the game and its tests need, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libglfw3-dev libvulkan-dev vulkan-validationlayers mesa-vulkan-drivers
  glslang-dev glslang-tools
  libassimp-dev assimp-utils
  libbullet-dev
  liblua5.4-dev lua5.4
  libstb-dev libinih-dev libglm-dev nlohmann-json3-dev
  libopenal-dev libmpg123-dev
  libgtest-dev libbenchmark-dev
  xvfb openbox xdotool x11-xserver-utils x11-utils imagemagick fonts-dejavu-core
  sox libsox-fmt-mp3 lame mpg123
  locales
  libx11-dev
  dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
