#!/usr/bin/env bash
# Builds and runs every test: the optimised build, then the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the multi-threaded tests under ThreadSanitizer.
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh release   only the optimised build (quick local check)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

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
