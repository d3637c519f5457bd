#!/usr/bin/env python3
"""Messages per second through a channel between two threads: a qorla program (two script
threads over std:sync:mpsc) against Python 3 (two threads over queue.Queue), in the same run.
Each program sends the same count of integers from one thread to the other and prints their
sum; the two must agree. The time of a program is the best wall-clock time of several runs,
start-up included (the count makes start-up small beside it); the runs take turns, so that a
slower spell of the machine falls on both alike.

    qorla_channel_bench.py --qorla build/release/bin/qorla [--runs 7]
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

BENCH_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "threads")
PROGRAMS = [("channel", 300000, "integers through a channel between two threads")]
# Goal: at least this many times Python 3's rate.
PY_GOAL = 5.0


def run_once(cmd):
    t0 = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return t, r.stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qorla", required=True)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    python = shutil.which("/usr/bin/python3") or shutil.which("python3")
    if not python:
        sys.exit("needs python3 (scripts/install-deps.sh installs it)")
    print(f"{'program':<50}{'qorla msg/s':>14}{'py msg/s':>14}{'q/py':>8}  goal")
    all_met = True
    for name, count, title in PROGRAMS:
        base = os.path.join(BENCH_DIR, name)
        cmds = [[args.qorla, base + ".qo"], [python, base + ".py"]]
        best = [None, None]
        out = [None, None]
        for _ in range(args.runs):
            for i, cmd in enumerate(cmds):
                t, out[i] = run_once(cmd)
                best[i] = t if best[i] is None else min(best[i], t)
        if out[0] != out[1]:
            sys.exit(f"{name}: results differ: qorla {out[0]}, python {out[1]}")
        rq, rp = count / best[0], count / best[1]
        met = rq >= PY_GOAL * rp
        all_met = all_met and met
        print(f"{title:<50}{rq:>14.0f}{rp:>14.0f}{rq / rp:>8.2f}  {'met' if met else 'missed'}")
    print(f"goal (at least {PY_GOAL}x Python 3's rate): {'met' if all_met else 'missed'}")


if __name__ == "__main__":
    main()
