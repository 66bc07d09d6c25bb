#!/usr/bin/env python3
"""Fails when an include inside one area of src/ runs against its layer table.

usage: check_includes.py <src-dir> <area> <table>

The table lists the area's subfolders from the top layer down, one layer per
line (folders of one layer separated by spaces, `.` for files directly in the
area, `#` starts a comment). A folder may include its own files, any folder of
a lower layer, and a folder of its own layer as long as that one does not
include it back. Every subfolder must appear in the table, so a new folder
has to be given its place.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    level_of = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines()):
        line = line.split("#", 1)[0].split()
        for folder in line:
            if folder in level_of:
                sys.exit(f"{path}: {folder} is listed twice")
            level_of[folder] = number
    return level_of


def folder_of(relative):
    """The area subfolder a path inside the area belongs to ('.' for top files)."""
    parts = pathlib.PurePosixPath(relative).parts
    return parts[0] if len(parts) > 1 else "."


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    src, area, table = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    root = src / area
    level_of = read_table(table)
    problems = []

    edges = {}  # (from, to) -> first "file:line" seen
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".inc") or not path.is_file():
            continue
        source = folder_of(path.relative_to(root).as_posix())
        if source not in level_of:
            problems.append(f"{path}: folder '{source}' has no place in {table.name}")
            continue
        for number, text in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(text)
            if not match or not match.group(1).startswith(area + "/"):
                continue
            target = folder_of(match.group(1)[len(area) + 1:])
            if target == source:
                continue
            if target not in level_of:
                problems.append(f"{path}:{number}: includes '{match.group(1)}' from a folder not in the table")
                continue
            edges.setdefault((source, target), f"{path}:{number}")

    for (source, target), where in sorted(edges.items()):
        if level_of[target] < level_of[source]:
            problems.append(f"{where}: {area}/{source} includes {area}/{target}, a layer above it")
        elif level_of[target] == level_of[source] and (target, source) in edges and source < target:
            problems.append(f"{where}: {area}/{source} and {area}/{target} include each other "
                            f"(also {edges[(target, source)]})")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers of {area}")
        return 1
    print(f"{area}: every include points down its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
