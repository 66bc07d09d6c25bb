#!/usr/bin/env python3
"""Says, loudly, which names of the static front's link order no longer
reach its link.

The linker lays the front out in the order of src/app/front_symbol_order.txt
and drops a name it does not find without a word (the list names mangled
standard-library functions and the C library's internals, which a compiler
or library upgrade renames, and our own functions, which an edit renames):
the front still works, but the code the hook runs spreads out again and
every call maps more of it. Run after the link, on the linked front, this
lists the names the front no longer defines, with the way to write the list
again.

Usage: check_front_order.py ORDER FRONT
"""

import subprocess
import sys

SHOWN = 12


def ordered_names(order_path):
    with open(order_path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def defined_names(front):
    listed = subprocess.run(["nm", "--format=posix", "--defined-only", front], capture_output=True, text=True,
                            check=True).stdout
    return {line.split(" ", 1)[0] for line in listed.splitlines() if line}


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    order_path, front = sys.argv[1], sys.argv[2]
    try:
        names = ordered_names(order_path)
        defined = defined_names(front)
    except (OSError, subprocess.SubprocessError) as error:
        print(f"warning: the front's link order could not be checked: {error}", file=sys.stderr)
        return 0
    missing = [name for name in names if name not in defined]
    if missing:
        print(f"warning: {len(missing)} of the {len(names)} names in {order_path} no longer reach the front's link;"
              " the linker lays out the rest without them, and the hook's code spreads out."
              " bench/hook_symbol_order.sh writes the list again. The first of them:", file=sys.stderr)
        for name in missing[:SHOWN]:
            print(f"warning:   {name}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
