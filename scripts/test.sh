#!/usr/bin/env bash
# Builds and runs every test: the format check, the optimised build, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the multi-threaded tests under
# ThreadSanitizer, and the clang build, whose fuzz targets then run for 60 seconds each.
#   scripts/test.sh               everything (what CI runs)
#   scripts/test.sh release       only the named presets (quick local check; no format check)
#   scripts/test.sh clang-fuzz    the clang build and the fuzzers
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# --- GUI tests: an X server of our own (Xvfb) when none is set; stopped when the script ends.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    # -noreset: the server otherwise resets when its last client leaves, under the feet of a
    # test that connects at that moment.
    Xvfb ":${n}" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
  presets=(release asan tsan clang-fuzz)
  echo "=== format"
  scripts/check-format.sh
fi

for p in "${presets[@]}"; do
  echo "=== ${p}"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  if [ "$p" = clang-fuzz ]; then
    # The clang build proves the tree compiles with both compilers; its tests are those of the
    # other presets, so only the fuzzers run here.
    scripts/fuzz.sh 60 build/clang-fuzz
  else
    ctest --preset "$p" -j "$jobs"
  fi
done
