#!/bin/sh
# Renders the starter patch and the patch corpus with two builds of zelvora-render and compares
# the WAV files byte for byte: speed work on the nodes must leave every file as it was.
# Usage: bench/compare_renders.sh REFERENCE_RENDERER [NEW_RENDERER] [EXTRA_PATCH...]
set -eu
ref=$1
shift
new=${1:-build/release/bin/zelvora-render}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
compare() {
    name=$1
    shift
    "$ref" "$@" "$tmp/ref.wav" >/dev/null
    "$new" "$@" "$tmp/new.wav" >/dev/null
    if cmp -s "$tmp/ref.wav" "$tmp/new.wav"; then
        echo "same      $name $*"
    else
        echo "DIFFERENT $name $*"
        fail=1
    fi
}
notes="--note 0:48:0.8:20000 --note 24000:55:0.6:30000 --note 96000:60:1:48000"
for rate in 44100 48000; do
    compare starter --rate $rate --seconds 4 $notes
    compare starter --rate $rate --seconds 2 --block 37 $notes
    for p in "$root"/zelvdsp/fuzz_corpus/matrix_repr/*.json "$root"/tools/qorla/testdata/init.zvy \
        "$@"; do
        compare "$(basename "$p")" --patch "$p" --rate $rate --seconds 4 $notes
    done
done
exit $fail
