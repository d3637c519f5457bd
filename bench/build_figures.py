#!/usr/bin/env python3
"""Figures of a finished build: the total compile time (the sum over the objects of the last
build in .ninja_log) and the project headers each translation unit reads (from ninja's deps),
as the median per folder of the sources. Usage: build_figures.py [BUILD_DIR] [FOLDER ...]"""
import os
import statistics
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
folders = sys.argv[2:] or ["zelvora/", "tools/", "zelvdsp/", "zelvtk/", "qorla/"]

# .ninja_log: start, end (ms), mtime, output, hash; the newest record of each output counts.
times = {}
with open(os.path.join(build, ".ninja_log")) as log:
    for line in log:
        if line.startswith("#"):
            continue
        start, end, _, out, _ = line.rstrip("\n").split("\t")
        times[out] = int(end) - int(start)
compile_ms = sum(ms for out, ms in times.items() if out.endswith(".o"))
print(f"compile time, sum over objects: {compile_ms / 1000:.0f} s ({len(times)} outputs)")

deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                      check=True).stdout
per_source = {}
source = None
headers = 0
for line in deps.splitlines() + [""]:
    if line and not line.startswith(" "):
        source, headers = None, 0
        continue
    path = line.strip()
    if not path:
        if source:
            per_source[source] = headers
        source = None
        continue
    rel = os.path.normpath(os.path.join(build, path))
    rel = os.path.relpath(rel)
    if rel.startswith(".."):
        continue
    if source is None and rel.endswith((".cpp", ".cc", ".c")):
        source = rel
    elif rel.endswith((".h", ".hpp")) and not rel.startswith("build"):
        headers += 1

for folder in folders:
    counts = sorted(n for src, n in per_source.items()
                    if src.startswith(folder) and not src.endswith(("_test.cpp", "_fuzz.cpp")))
    if counts:
        print(f"{folder:10} {len(counts):4} sources, project headers per source: "
              f"median {statistics.median(counts):g}, max {counts[-1]}")
