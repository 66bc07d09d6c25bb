"""Replays terminal byte streams on pyte screens and compares the pictures.

Usage: pyte_replay.py COLUMNS ROWS INCREMENTAL FULL [INCREMENTAL FULL ...]

Each INCREMENTAL file holds the bytes of a series of frames drawn with diff
flushing; its FULL partner holds a full repaint of the last frame. Both are
fed to fresh screens, which must then agree cell by cell (character, colours,
attributes) and in the cursor (its place only when it shows). Exit status 0 when every pair agrees, 1 with
the first difference on standard error otherwise.
"""

import sys

import pyte

ATTRIBUTES = ("data", "fg", "bg", "bold", "italics", "underscore", "strikethrough", "reverse")


def replay(path, columns, rows):
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as handle:
        stream.feed(handle.read())
    return screen


def first_difference(left, right, columns, rows):
    for y in range(rows):
        for x in range(columns):
            a = left.buffer[y][x]
            b = right.buffer[y][x]
            for name in ATTRIBUTES:
                if getattr(a, name) != getattr(b, name):
                    return f"cell {x},{y} {name}: {getattr(a, name)!r} != {getattr(b, name)!r}"
    # Where a hidden cursor stands shows nowhere.
    if left.cursor.hidden != right.cursor.hidden or \
            (not left.cursor.hidden and (left.cursor.x, left.cursor.y) != (right.cursor.x, right.cursor.y)):
        return f"cursor {left.cursor.x},{left.cursor.y},{left.cursor.hidden} != " \
               f"{right.cursor.x},{right.cursor.y},{right.cursor.hidden}"
    return None


def main(argv):
    columns, rows = int(argv[1]), int(argv[2])
    pairs = argv[3:]
    if not pairs or len(pairs) % 2:
        print("expected pairs of files", file=sys.stderr)
        return 2
    for incremental, full in zip(pairs[0::2], pairs[1::2]):
        difference = first_difference(replay(incremental, columns, rows), replay(full, columns, rows), columns, rows)
        if difference:
            print(f"{incremental} vs {full}: {difference}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
