#!/usr/bin/env python3
"""What a hidden editor costs: the test host plays the starter patch with the editor open, hides
it as a host does (zelvora-host --hide-after), and the CPU time of every thread of the process is
read from /proc/PID/task/*/schedstat over a window while it is hidden. Rounds alternate the
formats. Prints, per round, in percent of one core: the whole process, the process without the
host's own main thread (which looks at its window now and then), the audio thread, and the
plug-in's threads that ran besides (unnamed: the drop and logger threads). Needs an X display.

Usage: hidden_editor_cpu.py [BUILD_DIR] [--rounds N] [--seconds S]"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build/release")
parser.add_argument("--rounds", type=int, default=3)
parser.add_argument("--seconds", type=float, default=10.0)
args = parser.parse_args()

host = os.path.abspath(os.path.join(args.build, "bin", "zelvora-host"))
modules = {
    "CLAP": os.path.abspath(os.path.join(args.build, "plugins", "Zelvora.clap")),
    "VST3": os.path.abspath(os.path.join(args.build, "plugins", "Zelvora.vst3")),
}
HIDE_AFTER = 3.0  # the editor has opened and drawn its first frames
SETTLE = 1.0  # after hiding: the last frame and the monitor's last fold are done


def threads(pid):
    """Thread id -> (name, nanoseconds on a CPU)."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
        except OSError:
            continue
        # The host's main thread (it polls its window); every other unnamed one is the plug-in's.
        out[tid] = ("host-main" if tid == str(pid) else name, ns)
    return out


def measure(module):
    with tempfile.TemporaryDirectory() as cwd:
        total = HIDE_AFTER + SETTLE + args.seconds + 2.0
        p = subprocess.Popen([host, "--editor", module, "--seconds", str(total), "--hide-after",
                              str(HIDE_AFTER)], cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(HIDE_AFTER + SETTLE)
        before = threads(p.pid)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        after = threads(p.pid)
        wall = time.monotonic() - t0
        p.wait()
    per = {}
    for tid, (name, ns) in after.items():
        used = ns - before.get(tid, (name, 0))[1]
        per[(name, tid)] = 100.0 * used / 1e9 / wall
    whole = sum(per.values())
    audio = sum(v for (n, _), v in per.items() if n == "host-audio")
    host_main = sum(v for (n, _), v in per.items() if n == "host-main")
    others = sorted(((v, n) for (n, _), v in per.items()
                     if n not in ("host-audio", "host-main") and v > 0.0005), reverse=True)
    return whole, audio, host_main, others


figures = {name: [] for name in modules}
for r in range(args.rounds):
    for name, module in modules.items():
        whole, audio, host_main, others = measure(module)
        figures[name].append((whole, audio, whole - host_main))
        rest = ", ".join(f"{n} {v:.3f}" for v, n in others)
        print(f"round {r + 1} {name}: whole {whole:.2f} %, without the host's main thread "
              f"{whole - host_main:.2f} %, audio thread {audio:.2f} %  (the plug-in's others: "
              f"{rest or 'none'})")
for name, rows in figures.items():
    print(f"{name} median: whole {statistics.median(w for w, _, _ in rows):.2f} %, without the "
          f"host's main thread {statistics.median(p for _, _, p in rows):.2f} %, audio thread "
          f"{statistics.median(a for _, a, _ in rows):.2f} %")
