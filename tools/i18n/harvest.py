#!/usr/bin/env python3
"""Harvest the catalog keys and the texts quoted for them from the design
documents, at run time, into a JSON report used while writing the catalogs.

Usage: harvest.py [DESIGN_DIR] > report.json

Nothing read here is stored in the repository: the report goes to stdout.
DESIGN_DIR defaults to ../shared/spec next to the repository root.
"""
import json
import pathlib
import re
import sys

KEY_LIST_HEAD = "**Every key, by family**"
FAMILY_LINE = re.compile(r"^- `([a-z_]+)` \((\d+)\): (.*)$")
HAN = re.compile("[\u4e00-\u9fff]")
KEY_TOKEN = re.compile(r"`([a-z_][a-z0-9_]*(?:\.[a-z0-9_]+){1,3})`")
# A quoted text: double quotes with backslash escapes inside.
QUOTED = r'"((?:[^"\\]|\\.)*)"'
ENTRY_COLON = re.compile(r"^- `([a-z0-9_.]+)`: " + QUOTED + r"\s*$")
TABLE_ROW = re.compile(r"^\| `([a-z0-9_.]+)` \| " + QUOTED + r" \| " + QUOTED + r" \| " + QUOTED + r" \|\s*$")
TABLE_ROW_ZH_EN = re.compile(r"^\| `([a-z0-9_.]+)` \| " + QUOTED + r" \| " + QUOTED + r" \|\s*$")
TABLE_ROW_KEYED = re.compile(r"^\| `([a-z0-9_.]+)`[^|]*\|")
PAREN_AFTER_KEY = re.compile(r"`([a-z0-9_.]+)`\s*(?:\(|:\s*|=\s*|, |\| |\| none \| )" + QUOTED)
# A key followed by its English text and nothing else ("`key` "text";").
KEY_THEN_TEXT = re.compile(r"`([a-z0-9_.]+)` " + QUOTED + r"(?=[;.,]|$)")


def unescape(text):
    """Resolves the escapes the catalog source form uses."""
    return json.loads('"' + text + '"') if "\\" in text else text


def design_dir():
    if len(sys.argv) > 1:
        return pathlib.Path(sys.argv[1])
    return pathlib.Path(__file__).resolve().parents[3] / "shared" / "spec"


def key_list_section(lines):
    """The lines from the key-list heading to the next top-level heading."""
    start = next(i for i, l in enumerate(lines) if l.startswith(KEY_LIST_HEAD))
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("# ")), len(lines))
    return start, end


def main():
    root = design_dir()
    documents = sorted(root.glob("piece-*.md"))
    first = documents[0].read_text(encoding="utf-8").splitlines()
    start, end = key_list_section(first)
    keys = []
    families = []
    in_list = False
    for line in first[start:end]:
        if line.startswith(KEY_LIST_HEAD):
            in_list = True
            continue
        if in_list:
            m = FAMILY_LINE.match(line)
            if m:
                fam_keys = KEY_TOKEN.findall(m.group(3))
                if len(fam_keys) != int(m.group(2)):
                    sys.exit(f"family {m.group(1)}: {len(fam_keys)} keys listed, {m.group(2)} stated")
                families.append(m.group(1))
                keys.extend(fam_keys)
            elif line.startswith("**"):
                in_list = False
    report = {k: {"en": [], "zh-CN": [], "zh-TW": [], "mentions": []} for k in keys}

    def add(key, lang, text, where):
        entry = report.get(key)
        if entry is None:
            return
        value = unescape(text)
        if value not in entry[lang]:
            entry[lang].append(value)

    for document in documents:
        lines = document.read_text(encoding="utf-8").splitlines()
        for no, line in enumerate(lines, 1):
            where = f"{document.name}:{no}"
            m = TABLE_ROW.match(line)
            if m:
                add(m.group(1), "zh-CN", m.group(2), where)
                add(m.group(1), "zh-TW", m.group(3), where)
                add(m.group(1), "en", m.group(4), where)
                continue
            m = TABLE_ROW_KEYED.match(line)
            if m and m.group(1) in report:
                cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
                quoted = [re.fullmatch(QUOTED, c) for c in cells[-2:]]
                if len(cells) >= 3 and all(quoted) and HAN.search(cells[-2]) and not HAN.search(cells[-1]):
                    add(m.group(1), "zh-CN", quoted[0].group(1), where)
                    add(m.group(1), "en", quoted[1].group(1), where)
                    continue
            m = TABLE_ROW_ZH_EN.match(line)
            if m and HAN.search(m.group(2)) and not HAN.search(m.group(3)):
                add(m.group(1), "zh-CN", m.group(2), where)
                add(m.group(1), "en", m.group(3), where)
                continue
            m = ENTRY_COLON.match(line)
            if m:
                add(m.group(1), "en", m.group(2), where)
                continue
            for m in list(PAREN_AFTER_KEY.finditer(line)) + list(KEY_THEN_TEXT.finditer(line)):
                if m.group(1) in report:
                    report[m.group(1)].setdefault("quoted", []).append(unescape(m.group(2)))
            for key in set(KEY_TOKEN.findall(line)):
                if key in report:
                    report[key]["mentions"].append(where + ": " + line.strip()[:600])
    json.dump({"families": families, "keys": keys, "texts": report}, sys.stdout,
              ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
