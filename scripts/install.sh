#!/usr/bin/env bash
# Builds the system without tests and installs it: libraries and tools under PREFIX (default
# ~/.local).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

prefix="${PREFIX:-$HOME/.local}"
cmake -S . -B build/install -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVORA_TESTS=OFF \
  -DZELVORA_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/install -j "$(nproc)"
cmake --install build/install
