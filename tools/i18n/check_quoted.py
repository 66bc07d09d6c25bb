#!/usr/bin/env python3
"""Compares the committed catalogs with the texts the design documents give
verbatim, and lists every key whose catalog text differs.

Usage: check_quoted.py [DESIGN_DIR]

Reads the design documents at run time through harvest.py; exits 1 when a
given text differs or a key is missing, 0 otherwise.
"""
import json
import pathlib
import subprocess
import sys
import tomllib

HERE = pathlib.Path(__file__).resolve().parent
CATALOGS = HERE.parents[1] / "src" / "i18n" / "catalogs"
LANGS = ("zh-CN", "zh-TW", "en")


def main():
    report = json.loads(subprocess.run(
        [sys.executable, str(HERE / "harvest.py"), *sys.argv[1:]],
        check=True, capture_output=True, text=True).stdout)
    catalogs = {lang: tomllib.loads((CATALOGS / f"{lang}.toml").read_text(encoding="utf-8")) for lang in LANGS}
    failures = 0
    for key in report["keys"]:
        given = report["texts"][key]
        for lang in LANGS:
            if key not in catalogs[lang]:
                print(f"{lang} {key}: missing")
                failures += 1
                continue
            if given[lang] and catalogs[lang][key] not in given[lang]:
                print(f"{lang} {key}: catalog {catalogs[lang][key]!r} differs from given {given[lang][0]!r}")
                failures += 1
    extra = set(catalogs["zh-CN"]) - set(report["keys"])
    for key in sorted(extra):
        print(f"zh-CN {key}: not a listed key")
        failures += 1
    print(f"{failures} difference(s)", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
