#!/usr/bin/env bash
# Builds and runs every test: the optimised build, then the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the multi-threaded tests under ThreadSanitizer.
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh release   only the optimised build (quick local check)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# --- GUI tests: an X server of our own (Xvfb) when none is set; stopped when the script ends.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":${n}" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "${xvfb_pid}" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
    export DISPLAY=":${n}"
    break
  done
fi
# --- end of the GUI test set-up

jobs=$(nproc)
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release asan tsan)
fi

for p in "${presets[@]}"; do
  echo "=== ${p}"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
done
