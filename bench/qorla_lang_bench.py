#!/usr/bin/env python3
"""Times the same small programs in qorla, Lua 5.4 and Python 3 on this machine and prints the
ratios. Each program prints one number; the three must agree. The time of a program is the best
CPU time (user and system) of several runs, start-up included: on a machine shared with other
work it varies far less than the wall-clock time. The three interpreters' runs take turns, so
that a slower spell of the machine falls on all of them alike.

    qorla_lang_bench.py --qorla build/release/bin/qorla [--runs 15] [--set std]

The set "lang" (the default) times the language itself, "std" the std library's text and random
number builtins, "sys" the process and socket builtins (against Python 3 only: Lua 5.4 has neither;
no goal).
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
# Each set's programs lie in the folder of the set's name.
PROGRAM_SETS = {
    "lang": [
        ("fib", "recursive fib(27)"),
        ("while_sum", "while loop summing 10^7 integers"),
        ("vec_append", "vector of 10^6 elements by appending"),
        ("method_calls", "10^6 method calls on a map object"),
        ("map_strings", "10^5 string-key map inserts and lookups"),
    ],
    "std": [
        ("split_join", "1 MiB text split at commas and joined"),
        ("upper_utf8", "1 MiB of mixed UTF-8 upper-cased"),
        ("rand_sum", "sum of 10^6 random floats"),
    ],
    "sys": [
        ("run_true", "200 runs of true, outputs captured"),
        ("udp_echo", "2*10^4 64-byte datagrams on loopback"),
    ],
}
# Goals: at most this many times Lua 5.4's time, and faster than Python 3.
LUA_GOAL = 1.5


def find(names):
    for n in names:
        p = shutil.which(n)
        if p:
            return p
    return None


def cpu_of_children():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run_once(cmd):
    t0 = cpu_of_children()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    t = cpu_of_children() - t0
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return t, r.stdout.strip()


def best_times(cmds, runs):
    """The best time and the last output of each command, their runs taking turns."""
    best = [None] * len(cmds)
    out = [None] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t, out[i] = run_once(cmd)
            best[i] = t if best[i] is None else min(best[i], t)
    return best, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qorla", required=True)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--set", choices=sorted(PROGRAM_SETS), default="lang")
    args = ap.parse_args()
    here = os.path.join(BENCH_DIR, args.set)
    # Debian's interpreters first: a user's own Python may be a different build.
    lua = find(["/usr/bin/lua5.4", "lua5.4"])
    python = find(["/usr/bin/python3", "python3"])
    if not lua or not python:
        sys.exit("needs lua5.4 and python3 (scripts/install-deps.sh installs them)")

    print(f"{'program':<42}{'qorla ms':>10}{'lua ms':>10}{'py ms':>10}"
          f"{'q/lua':>8}{'q/py':>8}  goal")
    all_met = True
    for name, title in PROGRAM_SETS[args.set]:
        base = os.path.join(here, name)
        if not os.path.exists(base + ".lua"):
            (tq, tp), (oq, op) = best_times(
                [[args.qorla, base + ".qo"], [python, base + ".py"]], args.runs)
            if oq != op:
                sys.exit(f"{name}: results differ: qorla {oq}, python {op}")
            print(f"{title:<42}{tq * 1e3:>10.1f}{'-':>10}{tp * 1e3:>10.1f}"
                  f"{'-':>8}{tq / tp:>8.2f}  -")
            continue
        (tq, tl, tp), (oq, ol, op) = best_times(
            [[args.qorla, base + ".qo"], [lua, base + ".lua"], [python, base + ".py"]], args.runs)
        if not (oq == ol == op):
            sys.exit(f"{name}: results differ: qorla {oq}, lua {ol}, python {op}")
        rl, rp = tq / tl, tq / tp
        met = rl <= LUA_GOAL and rp < 1.0
        all_met = all_met and met
        print(f"{title:<42}{tq * 1e3:>10.1f}{tl * 1e3:>10.1f}{tp * 1e3:>10.1f}"
              f"{rl:>8.2f}{rp:>8.2f}  {'met' if met else 'missed'}")
    if args.set == "sys":
        return
    print(f"goal (at most {LUA_GOAL}x Lua 5.4 and faster than Python 3 on each): "
          f"{'met' if all_met else 'missed'}")


if __name__ == "__main__":
    main()
