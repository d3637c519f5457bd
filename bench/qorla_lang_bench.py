#!/usr/bin/env python3
"""Times the same small programs in qorla, Lua 5.4 and Python 3 on this machine and prints the
ratios. Each program prints one number; the three must agree. The time of a program is the
CPU time (user and system) of a run, start-up included, its best and its median over several
runs: on a machine shared with other work it varies far less than the wall-clock time. The three interpreters' runs take turns, so
that a slower spell of the machine falls on all of them alike.

    qorla_lang_bench.py --qorla build/release/bin/qorla [--runs 15] [--set std]

The set "lang" (the default) times the language itself, "std" the std library's text and random
number builtins, "std2" sorting, JSON and regular expressions against Python 3 alone (Lua has no
JSON reader nor regular expressions of its own), "sys" the process and socket builtins (against
Python 3 only: Lua 5.4 has neither; no goal).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
# Each set's programs lie in the folder of the set's name.
PROGRAM_SETS = {
    "lang": [
        ("fib", "recursive fib(30)"),
        ("while_sum", "while loop summing 10^7 integers"),
        ("iter_loops", "2*10^6 four-step inner iter loops"),
        ("nbody", "n-body, 5 bodies as float lists, 5*10^4 steps"),
        ("spectral_norm", "spectral norm, n = 250"),
        ("vec_append", "vector of 10^6 elements by appending"),
        ("string_build", "text of 9*10^5 pieces built"),
        ("map_strings", "10^5 string-key map inserts and lookups"),
        ("closures", "map, filter, std:fold over 10^5 ints, 10 times"),
        ("method_calls", "3*10^6 method calls through a _proto map"),
        ("tokenise", "tokeniser over the bytes of 2 MB of code"),
        ("records", "2*10^5 records grouped, sorted on 3 keys"),
        ("trees", "binary trees, a 3,000-deep search tree chain"),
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
    "std2": [
        ("sort_ints", "10^6 integers made and sorted"),
        ("sort_cmp", "the same sorted by a script comparator"),
        ("json_rw", "10 MiB JSON document written and read"),
        ("re_words", "word matches over 1 MiB with a callback"),
    ],
}
# Sets timed against Python 3 only.
PYTHON_ONLY = {"std2", "sys"}
# Goals: at most Lua 5.4's time (LUA_TARGET), never more than LUA_GOAL times it, and faster than
# Python 3. A program is "met" at the target, "floor" between the two.
LUA_TARGET = 1.0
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


def best_and_median_times(cmds, runs):
    """The best and the median time and the last output of each command, their runs taking
    turns."""
    times = [[] for _ in cmds]
    out = [None] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t, out[i] = run_once(cmd)
            times[i].append(t)
    return [min(t) for t in times], [statistics.median(t) for t in times], out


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
    print(f"{'program':<48}{'qorla ms':>10}{'lua ms':>10}{'py ms':>10}"
          f"{'q/lua':>8}{'median':>8}{'q/py':>8}  goal")
    all_met = True
    for name, title in PROGRAM_SETS[args.set]:
        base = os.path.join(here, name)
        cmds = [[args.qorla, base + ".qo"], [python, base + ".py"]]
        if with_lua:
            cmds.append([lua, base + ".lua"])
        times, medians, outs = best_and_median_times(cmds, args.runs)
        if len(set(outs)) != 1:
            sys.exit(f"{name}: results differ: " + ", ".join(outs))
        tq, tp = times[0], times[1]
        rp = tq / tp
        verdict = "met" if rp < 1.0 else "missed"
        if with_lua:
            tl = times[2]
            rl = tq / tl
            if rl > LUA_GOAL or rp >= 1.0:
                verdict = "missed"
            elif rl > LUA_TARGET:
                verdict = "floor"
            lua_cols = f"{tl * 1e3:>10.1f}"
            ratio_cols = f"{rl:>8.2f}{medians[0] / medians[2]:>8.2f}"
        else:
            lua_cols = f"{'-':>10}"
            ratio_cols = f"{'-':>8}{'-':>8}"
        all_met = all_met and verdict != "missed"
        print(f"{title:<48}{tq * 1e3:>10.1f}{lua_cols}{tp * 1e3:>10.1f}"
              f"{ratio_cols}{rp:>8.2f}  {verdict}")
    if args.set == "sys":
        return
    goal = f"at most Lua 5.4's time, {LUA_GOAL}x as the floor, and faster than Python 3" \
        if with_lua else \
        "faster than Python 3"
    print(f"goal ({goal} on each): {'met' if all_met else 'missed'}")


if __name__ == "__main__":
    main()
