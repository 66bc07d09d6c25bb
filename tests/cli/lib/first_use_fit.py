"""Checks one captured first-use screen (the language or base picker).

Usage: first_use_fit.py WHAT SCREEN_FILE WIDTH [TEXT...]

The picker's box is on the screen whole (its top and bottom borders, so the
step needs no scrolling); no row inside it runs into the right border uncut
and no row outside it reaches the screen's last column uncut (a cut ends in
"…"); and every TEXT appears whole in the screen's text read with the box's
borders taken away and runs of spaces as one (a text wrapped over two rows
still reads whole). Prints what it found and exits 1 on a fault.
"""
import re
import sys
import unicodedata


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 0 if unicodedata.combining(c) else 1 for c in text)


def main():
    what, screen_file, columns = sys.argv[1:4]
    texts = sys.argv[4:]
    columns = int(columns)
    rows = open(screen_file, encoding="utf-8", errors="replace").read().split("\n")
    faults = []
    top = next((i for i, r in enumerate(rows) if "┌" in r), None)
    bottom = next((i for i in range(len(rows) - 1, -1, -1) if "└" in rows[i]), None)
    if top is None or bottom is None or bottom <= top:
        faults.append("the picker's box is not whole on the screen")
        top = bottom = -1
    read = []
    for i, r in enumerate(rows):
        if top < i < bottom:
            left, right = r.find("│"), r.rfind("│")
            if left < 0 or right <= left:
                faults.append(f"row {i}: box border missing: {r!r}")
                continue
            inner = r[left + 1:right]
            if inner and inner[-1] not in " …":
                faults.append(f"row {i}: runs into the border uncut: {inner.strip()!r}")
            read.append(inner)
        elif i not in (top, bottom):
            if width(r) >= columns and not r.rstrip().endswith("…"):
                faults.append(f"row {i}: cut at the screen's edge: {r.strip()!r}")
            read.append(r)
    flat = re.sub(r"\s+", " ", " ".join(read))
    for text in texts:
        if text not in flat:
            faults.append(f"not shown whole: {text!r}")
    for fault in faults:
        print(f"{what}: {fault}")
    sys.exit(1 if faults else 0)


main()
