#!/bin/sh
# Renders the starter patch, the patch corpus and bench/render_patches (the delays and the reverb,
# held and modulated, which the corpus lacks) with two builds of zelvora-render and compares
# the WAV files byte for byte: speed work on the nodes must leave every file as it was. Files that
# differ get their largest sample difference, in dB below full scale.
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
peak_db() {
    python3 - "$1" "$2" <<'PY'
import math, struct, sys
def samples(path):
    data = open(path, "rb").read()
    at = data.index(b"data") + 8
    return struct.unpack("<%df" % ((len(data) - at) // 4), data[at:at + (len(data) - at) // 4 * 4])
a, b = samples(sys.argv[1]), samples(sys.argv[2])
peak = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
print("%.1f" % (20 * math.log10(peak)) if peak > 0 else "-inf", end="")
PY
}
compare() {
    name=$1
    shift
    "$ref" "$@" "$tmp/ref.wav" >/dev/null
    "$new" "$@" "$tmp/new.wav" >/dev/null
    if cmp -s "$tmp/ref.wav" "$tmp/new.wav"; then
        echo "same      $name $*"
    else
        echo "DIFFERENT $name $* (peak difference $(peak_db "$tmp/ref.wav" "$tmp/new.wav") dB)"
        fail=1
    fi
}
notes="--note 0:48:0.8:20000 --note 24000:55:0.6:30000 --note 96000:60:1:48000"
for rate in 44100 48000; do
    compare starter --rate $rate --seconds 4 $notes
    compare starter --rate $rate --seconds 2 --block 37 $notes
    for p in "$root"/zelvdsp/fuzz_corpus/matrix_repr/*.json "$root"/tools/qorla/testdata/init.zvy \
        "$root"/bench/render_patches/*.json "$@"; do
        compare "$(basename "$p")" --patch "$p" --rate $rate --seconds 4 $notes
    done
done
exit $fail
