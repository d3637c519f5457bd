#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libre2-dev
  libicu-dev libasmjit-dev libtomlplusplus-dev
  clang-19 libclang-rt-19-dev clang-format-19
  lua5.4 python3
  # GUI toolkit: canvas, fonts, images, X11 window with GL, keys; Xvfb and xdotool for its tests
  libcairo2-dev libfreetype-dev fonts-dejavu-core libstb-dev
  libxcb1-dev libxcb-icccm4-dev libx11-dev libx11-xcb-dev libgl-dev libglx-dev libgl1-mesa-dri
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xtest0-dev xvfb xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq || true
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
