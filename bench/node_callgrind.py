#!/usr/bin/env python3
"""Instructions per frame of node types alone (callgrind, counted inside Node::process only),
from nodes_bench. Usage: bench/node_callgrind.py BUILD_DIR REGEX... (e.g. 'Node/Comb$')"""
import os
import re
import subprocess
import sys
import tempfile

FN = "zelv::Node::process("


def per_frame(bench, name):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        "--toggle-collect=zelv::Node::process*", "--compress-strings=no",
                        bench, "--benchmark_filter=^" + name, "--benchmark_min_time=0.02"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        total = 0
        calls = 0
        cfn = None
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total = int(line.split()[1])
                elif line.startswith("cfn="):
                    cfn = line[4:]
                elif line.startswith("calls=") and cfn is not None and cfn.startswith(FN):
                    calls += int(line.split()[0][6:])
                elif not line.startswith("calls="):
                    pass
        return total / (calls * 128) if calls else float("nan")


def main():
    bench = os.path.join(sys.argv[1], "bin", "nodes_bench")
    for name in sys.argv[2:]:
        print(f"{name:32} {per_frame(bench, name):8.1f}")


if __name__ == "__main__":
    main()
