#!/bin/sh
# Steady-state instructions per sample of the typical patch (callgrind, counted inside the
# executor's chunk processing only, so the patch's creation and the benchmark's clock stay out).
# Usage: bench/typical_patch_callgrind.sh [BUILD_DIR]   (a release build with ZELVORA_BENCH=ON)
set -eu
bin=${1:-build/release}/bin/patch_chunk_bench
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect='zelv::NodeExecutor::process(zelv::AudioIoContext const&)' \
    "$bin" --benchmark_filter=BM_TypicalPatchChunk >/dev/null 2>&1
ir=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
# 12000 chunks of 128 frames (kChunksPerRun in patch_chunk_bench.cpp)
echo "instructions per sample: $(echo "$ir / (12000 * 128)" | bc -l | cut -c1-7) ($ir in total)"
