"""Checks one captured screen of the terminal UI for text that does not fit.

Usage: text_fit.py WHAT SCREEN_FILE EN_CATALOG LANG WIDTH

WHAT "status row": the last row reaches the right edge only when it ends in
"…". WHAT "title row": the first row reaches the screen's margin only when
it ends in "…". Any other WHAT is an overlay box: every row outside the box
is blank (nothing of the transcript beside it), no row inside runs into the
right border uncut, in English no word of the catalog is split across two
rows, and in Chinese no row starts with closing punctuation or ends with an
opening bracket. WHAT "screen": in Chinese no row of the whole screen (the
chat's, inside or outside a frame) starts with closing punctuation.
Prints what it found and exits 1 on a fault.
"""
import re
import sys
import unicodedata


CLOSING = "，。、：；）」』】》！？"


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 0 if unicodedata.combining(c) else 1 for c in text)


def main():
    what, screen_file, catalog, lang, columns = sys.argv[1:6]
    columns = int(columns)
    rows = open(screen_file, encoding="utf-8", errors="replace").read().split("\n")
    faults = []
    if what == "screen":
        for i, r in enumerate(rows):
            text = r.strip().strip("│┃║").strip()
            if lang.startswith("zh") and text and text[0] in CLOSING:
                faults.append(f"row {i}: starts with closing punctuation: {text!r}")
    elif what == "status row":
        filled = [r for r in rows if r.strip()]
        last = filled[-1] if filled else ""
        if width(last) >= columns and not last.rstrip().endswith("…"):
            faults.append(f"status row cut at the edge: {last!r}")
    elif what == "title row":
        filled = [r for r in rows if r.strip()]
        first = filled[0].rstrip() if filled else ""
        # The chat screen keeps a margin of two columns on each side; a title
        # drawn up to it was cut, unless it ends in a space it gave up there.
        if width(first) >= columns - 2 and not first.endswith("…"):
            faults.append(f"title row cut at the edge: {first!r}")
    else:
        top = next((i for i, r in enumerate(rows) if "┌" in r), None)
        bottom = next((i for i in range(len(rows) - 1, -1, -1) if "└" in rows[i]), None)
        if top is None or bottom is None or bottom <= top:
            faults.append("no overlay box on the screen")
        else:
            for i, r in enumerate(rows):
                if top <= i <= bottom:
                    left, right = r.find("│" if top < i < bottom else ("┌" if i == top else "└")), r.rfind(
                        "│" if top < i < bottom else ("┐" if i == top else "┘"))
                    if left < 0 or right < 0:
                        faults.append(f"row {i}: box border missing: {r!r}")
                        continue
                    outside = r[:left] + r[right + 1:]
                    if outside.strip():
                        faults.append(f"row {i}: text beside the box: {outside.strip()!r}")
                    if top < i < bottom:
                        inner = r[left + 1:right]
                        if inner and inner[-1] not in " …":
                            faults.append(f"row {i}: runs into the border uncut: {inner.strip()!r}")
                        text = inner.strip()
                        if lang.startswith("zh") and text and text[0] in CLOSING:
                            faults.append(f"row {i}: starts with closing punctuation: {text!r}")
                        if lang.startswith("zh") and text and text[-1] in "（「『【《":
                            faults.append(f"row {i}: ends with an opening bracket: {text!r}")
                elif r.strip():
                    faults.append(f"row {i}: text outside the box: {r.strip()!r}")
            if lang == "en":
                words = set(w.lower() for w in re.findall(r"[A-Za-z]+", open(catalog, encoding="utf-8").read()))
                inside = [r[r.find("│") + 1:r.rfind("│")] for r in rows[top + 1:bottom]]
                for i in range(len(inside) - 1):
                    a = re.search(r"([A-Za-z]+)$", inside[i].rstrip())
                    b = re.match(r"\s*([A-Za-z]+)", inside[i + 1])
                    if not a or not b or inside[i].rstrip() != inside[i].rstrip(" ") or b.start(1) == 0:
                        continue
                    joined = (a.group(1) + b.group(1)).lower()
                    if joined in words and (a.group(1).lower() not in words or b.group(1).lower() not in words):
                        faults.append(f"word split across rows: {a.group(1)!r} / {b.group(1)!r}")
    for fault in faults:
        print(f"{what}: {fault}")
    sys.exit(1 if faults else 0)


main()
