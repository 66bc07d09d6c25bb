#!/usr/bin/env python3
"""Writes tests/test_costs.txt from the last ctest run of a build directory.

CTest starts the tests with the highest cost first. It measures each test
once it has run, but a clean clone has no such measure, and a long test that
happens to start last then runs alone on one core while the others idle. The
table gives every test that takes a while its measured seconds as its cost.
Measure on the machine shape the bound is for: every test of the sanitizer
build on two cores, e.g.

    cd build/asan && taskset -c 2,3 ctest --parallel 2
    scripts/test_costs.py build/asan > tests/test_costs.txt

Usage: test_costs.py BUILD_DIR [MIN_SECONDS]
"""
import re
import sys
from pathlib import Path

TESTING = re.compile(r"^\d+/\d+ Testing: (\S+)$")
TIME = re.compile(r"^Test time = +([0-9.]+) sec$")


def measured(log: Path) -> dict[str, float]:
    """Each test's time in a LastTest.log (a test run twice keeps its longest)."""
    times: dict[str, float] = {}
    name = None
    for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
        if m := TESTING.match(line):
            name = m.group(1)
        elif name and (m := TIME.match(line)):
            times[name] = max(times.get(name, 0.0), float(m.group(1)))
            name = None
    return times


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    log = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    floor = float(sys.argv[2]) if len(sys.argv) == 3 else 2.0
    if not log.is_file():
        print(f"test_costs.py: no ctest run in {sys.argv[1]} ({log} is missing)", file=sys.stderr)
        return 1
    times = measured(log)
    if not times:
        print(f"test_costs.py: {log} names no test with its time", file=sys.stderr)
        return 1
    print("# Each test's seconds in a two-core run of the sanitizer build, as its CTest")
    print("# COST: the longest start first on a build that has not run the suite yet.")
    print("# Written by scripts/test_costs.py; tests under %g s are left out." % floor)
    for name, seconds in sorted(times.items(), key=lambda item: (-item[1], item[0])):
        if seconds >= floor:
            print(f"{name} {seconds:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
