#!/usr/bin/env python3
"""Times the same small programs in qorla, Lua 5.4 and Python 3 on this machine and prints the
ratios. Each program prints one number; the three must agree. The time of a program is the best
CPU time (user and system) of several runs, start-up included: on a machine shared with other
work it varies far less than the wall-clock time. The three interpreters' runs take turns, so
that a slower spell of the machine falls on all of them alike.

    qorla_lang_bench.py --qorla build/release/bin/qorla [--runs 15] [--set std]

The set "lang" (the default) times the language itself, "std" the std library's text and random
number builtins, "std2" sorting, JSON and regular expressions against Python 3 alone (Lua has no
JSON reader nor regular expressions of its own).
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
    "std2": [
        ("sort_ints", "10^6 integers made and sorted"),
        ("sort_cmp", "the same sorted by a script comparator"),
        ("json_rw", "10 MiB JSON document written and read"),
        ("re_words", "word matches over 1 MiB with a callback"),
    ],
}
# Sets timed against Python 3 only.
PYTHON_ONLY = {"std2"}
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
    if not python or (not lua and args.set not in PYTHON_ONLY):
        sys.exit("needs lua5.4 and python3 (scripts/install-deps.sh installs them)")

    with_lua = args.set not in PYTHON_ONLY
    print(f"{'program':<42}{'qorla ms':>10}{'lua ms':>10}{'py ms':>10}"
          f"{'q/lua':>8}{'q/py':>8}  goal")
    all_met = True
    for name, title in PROGRAM_SETS[args.set]:
        base = os.path.join(here, name)
        cmds = [[args.qorla, base + ".qo"], [python, base + ".py"]]
        if with_lua:
            cmds.append([lua, base + ".lua"])
        times, outs = best_times(cmds, args.runs)
        if len(set(outs)) != 1:
            sys.exit(f"{name}: results differ: " + ", ".join(outs))
        tq, tp = times[0], times[1]
        rp = tq / tp
        if with_lua:
            tl = times[2]
            rl = tq / tl
            met = rl <= LUA_GOAL and rp < 1.0
            lua_cols = f"{tl * 1e3:>10.1f}"
            ratio_cols = f"{rl:>8.2f}"
        else:
            met = rp < 1.0
            lua_cols = f"{'-':>10}"
            ratio_cols = f"{'-':>8}"
        all_met = all_met and met
        print(f"{title:<42}{tq * 1e3:>10.1f}{lua_cols}{tp * 1e3:>10.1f}"
              f"{ratio_cols}{rp:>8.2f}  {'met' if met else 'missed'}")
    goal = f"at most {LUA_GOAL}x Lua 5.4 and faster than Python 3" if with_lua else \
        "faster than Python 3"
    print(f"goal ({goal} on each): {'met' if all_met else 'missed'}")


if __name__ == "__main__":
    main()
