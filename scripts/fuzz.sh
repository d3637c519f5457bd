#!/usr/bin/env bash
# Runs every libFuzzer binary of a build (the clang-fuzz preset) on its seeds at the same time,
# each for the same number of seconds, and fails if any of them finds a crash, a leak, a hang or
# an input that takes too much memory.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]     defaults: 60, build/clang-fuzz
# New inputs a run finds go to BUILD_DIR/fuzz/NAME/corpus (the seeds in the tree stay as they
# are); a failing input is saved as BUILD_DIR/fuzz/NAME/crash-... and its log is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build/clang-fuzz}
list="$build/fuzz_targets.txt"
if [ ! -s "$list" ]; then
  echo "no fuzz targets in $list (configure and build the clang-fuzz preset first)" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

names=()
pids=()
while IFS='|' read -r bin corpus dict; do
  [ -n "$bin" ] || continue
  name=$(basename "$bin")
  out="$build/fuzz/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -print_final_stats=1 -artifact_prefix="$out/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  # The first folder receives what the run finds; the seeds are read from the second.
  "$bin" "${args[@]}" "$out/corpus" "$corpus" >"$out/log" 2>&1 &
  names+=("$name")
  pids+=($!)
done <"$list"

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log="$build/fuzz/$name/log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz ${name}: ${runs:-?} runs, no failure"
  else
    failed=1
    echo "fuzz ${name}: FAILED (log: $log)"
    tail -n 60 "$log"
  fi
done
exit $failed
