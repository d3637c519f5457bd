#!/usr/bin/env python3
"""Times qorla's XML event reader and CSV reader against Python 3 doing the same on this machine
(xml.parsers.expat with a callback per event; the csv module reading every row), and shows the
peak memory of each run at two document sizes: the reader's own memory should not grow with the
document, so the peak grows by about the document's own copies only. Each program builds its
document in memory, then reads it and prints what it read (a count, which the two must agree on)
and the reading's own time in microseconds. Shown are the best reading time and the best CPU
time (user and system) of the whole program, start-up and building the document included, of
several runs; the runs take turns. The goal is on the reading time.

    qorla_formats_bench.py --qorla build/release/bin/qorla [--runs 5]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "formats")
PROGRAMS = [
    ("xml_sax", "XML read event by event"),
    ("csv_read", "CSV read into rows"),
]
# The programs are written for this document size; other sizes replace the number.
SIZE = 10485760


def run_reaped(cmd):
    """CPU seconds, peak resident KiB, the result and the reading seconds of one run. qorla
    prints $[result,us], Python result,us."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(cmd)} failed: {out}{err}")
    result, us = out.strip().removeprefix("$[").removesuffix("]").split(",")
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss, result, int(us) * 1e-6


def sized(path, size, tmp):
    """The program with its document size set to size bytes."""
    if size == SIZE:
        return path
    with open(path) as f:
        text = f.read()
    out = os.path.join(tmp, f"{size}_{os.path.basename(path)}")
    with open(out, "w") as f:
        f.write(text.replace(str(SIZE), str(size)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qorla", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    python = shutil.which("/usr/bin/python3") or shutil.which("python3")
    mib = SIZE // 1048576
    print(f"{'program':<28}{'read: qorla ms':>15}{'py ms':>8}{'q/py':>7}"
          f"{'all: qorla ms':>15}{'py ms':>8}{'qorla MiB':>16}{'py MiB':>16}  goal")
    print(f"{'':<81}{f'({mib} / {2 * mib} MiB)':>16}{f'({mib} / {2 * mib} MiB)':>16}")
    all_met = True
    with tempfile.TemporaryDirectory() as tmp:
        for name, title in PROGRAMS:
            base = os.path.join(BENCH_DIR, name)
            best = [None, None]
            best_read = [None, None]
            mem = [[0, 0], [0, 0]]
            outs = [None, None]
            for si, size in enumerate([SIZE, 2 * SIZE]):
                cmds = [[args.qorla, sized(base + ".qo", size, tmp)],
                        [python, sized(base + ".py", size, tmp)]]
                for _ in range(args.runs if si == 0 else 1):
                    for i, cmd in enumerate(cmds):
                        t, rss, out, read = run_reaped(cmd)
                        mem[i][si] = max(mem[i][si], rss)
                        if si == 0:
                            best[i] = t if best[i] is None else min(best[i], t)
                            best_read[i] = read if best_read[i] is None else min(best_read[i], read)
                            outs[i] = out
            if outs[0] != outs[1]:
                sys.exit(f"{name}: results differ: qorla {outs[0]}, python {outs[1]}")
            ratio = best_read[0] / best_read[1]
            met = ratio <= 1.0
            all_met = all_met and met
            qm = f"{mem[0][0] / 1024:.0f} / {mem[0][1] / 1024:.0f}"
            pm = f"{mem[1][0] / 1024:.0f} / {mem[1][1] / 1024:.0f}"
            print(f"{title:<28}{best_read[0] * 1e3:>15.1f}{best_read[1] * 1e3:>8.1f}{ratio:>7.2f}"
                  f"{best[0] * 1e3:>15.1f}{best[1] * 1e3:>8.1f}{qm:>16}{pm:>16}"
                  f"  {'met' if met else 'missed'}")
    print(f"goal (reading at least at Python 3's speed on each): {'met' if all_met else 'missed'}")


if __name__ == "__main__":
    main()
