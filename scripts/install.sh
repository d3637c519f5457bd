#!/usr/bin/env bash
# Builds the system without tests and installs it: the three tools (qorla, zelvora-host,
# zelvora-render) into PREFIX/bin (default ~/.local; no libraries or headers), and the plug-ins
# where hosts look for them: Zelvora.clap into ~/.clap and the Zelvora.vst3 bundle into ~/.vst3;
# then runs both once through the test host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

prefix="${PREFIX:-$HOME/.local}"
cmake -S . -B build/install -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVORA_TESTS=OFF \
  -DZELVORA_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/install -j "$(nproc)"
cmake --install build/install

plugins=build/install/plugins
if [ -d "$plugins" ]; then
  mkdir -p "$HOME/.clap" "$HOME/.vst3"
  # Replace rather than overwrite in place: a host may have the old module mapped.
  install -m 755 "$plugins/Zelvora.clap" "$HOME/.clap/Zelvora.clap.new"
  mv -f "$HOME/.clap/Zelvora.clap.new" "$HOME/.clap/Zelvora.clap"
  rm -rf "$HOME/.vst3/Zelvora.vst3.new"
  cp -R "$plugins/Zelvora.vst3" "$HOME/.vst3/Zelvora.vst3.new"
  rm -rf "$HOME/.vst3/Zelvora.vst3"
  mv "$HOME/.vst3/Zelvora.vst3.new" "$HOME/.vst3/Zelvora.vst3"
  echo "Installed $HOME/.clap/Zelvora.clap and $HOME/.vst3/Zelvora.vst3"

  # Run each installed plug-in once through the test host: it plays the starter patch for a
  # tenth of a second (away from any init.zvy here) and checks that its state restores.
  run_dir="$(mktemp -d)"
  for module in "$HOME/.clap/Zelvora.clap" "$HOME/.vst3/Zelvora.vst3"; do
    (cd "$run_dir" && "$prefix/bin/zelvora-host" "$module" --no-input) |
      grep -E '^(format|rendered|state):'
  done
  rm -rf "$run_dir"
fi
