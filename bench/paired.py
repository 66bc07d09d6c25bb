#!/usr/bin/env python3
"""Paired timing: runs a baseline command and a candidate alternately, so
both see the same machine load, and prints the medians of wall and CPU time
of each with the candidate/baseline ratios, and the median page faults of
each (what the kernel mapped for it is much of a short program's cost).

Usage: paired.py RUNS NAME STDIN -- BASELINE ARGS... -- CANDIDATE ARGS...
STDIN is a file fed to both commands ("-" for /dev/null). Both run with the
current directory and environment; their output is discarded.
"""
import os
import statistics
import sys
import time


def run_once(argv, stdin_path):
    # posix_spawn and wait4: the child's own resource usage, and no Python
    # fork of this interpreter inside the wall time of a millisecond command.
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as null:
        actions = [(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0), (os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                   (os.POSIX_SPAWN_DUP2, null.fileno(), 2)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, _, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt


def main():
    runs, name, stdin_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rest = sys.argv[4:]
    if not rest or rest[0] != "--" or "--" not in rest[1:]:
        sys.exit(__doc__)
    split = rest.index("--", 1)
    baseline, candidate = rest[1:split], rest[split + 1:]
    stdin_path = os.devnull if stdin_path == "-" else stdin_path
    for _ in range(3):  # warm the page cache
        run_once(baseline, stdin_path)
        run_once(candidate, stdin_path)
    times = {"base": [], "cand": []}
    for i in range(runs):
        order = ("base", "cand") if i % 2 == 0 else ("cand", "base")
        for which in order:
            times[which].append(run_once(baseline if which == "base" else candidate, stdin_path))
    med = {k: tuple(statistics.median(run[i] for run in v) for i in range(3)) for k, v in times.items()}
    (bw, bc, bf), (cw, cc, cf) = med["base"], med["cand"]
    ratio = lambda a, b: a / b if b > 0 else float("inf")
    print(f"{name}: {runs} paired runs; median wall {cw * 1e3:.2f} ms vs {bw * 1e3:.2f} ms "
          f"(ratio {ratio(cw, bw):.2f}x), median CPU {cc * 1e3:.2f} ms vs {bc * 1e3:.2f} ms (ratio {ratio(cc, bc):.2f}x), "
          f"median page faults {cf:g} vs {bf:g}")


if __name__ == "__main__":
    main()
