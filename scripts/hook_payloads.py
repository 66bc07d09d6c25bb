#!/usr/bin/env python3
"""The hook calls the static front is profiled on: what the base sends most
(a clean 5 KB component write, `ls`, a longer command, the audit of a
finished call) and the rarer paths (an edit, a denied write and command, a
large write). Both the link order of the front's code
(bench/hook_symbol_order.sh) and its post-link layout
(scripts/optimize_front.py) are made from runs of these.

Usage: hook_payloads.py [--common] PROJECT_ROOT FOLDER [LARGE_BYTES]
writes FOLDER/<name>.json for each call and prints "<name> <hook check>"
lines, the most called first (with --common, only those of COMMON). The
write paths lie under PROJECT_ROOT.
"""
import json
import os
import sys

# name, hook check; the order is the order the callers profile them in.
CALLS = [
    ("ls", "pre-bash"),
    ("write", "pre-write"),
    ("bash", "pre-bash"),
    ("audit", "tool-audit"),
    ("edit", "pre-write"),
    ("write-denied", "pre-write"),
    ("bash-denied", "pre-bash"),
    ("write-large", "pre-write"),
]

# The calls that make up nearly all of a session: the post-link layout keeps
# the code only they run together, and lays out what only the rare calls run
# (a denial, a large text) with the cold code.
COMMON = {"ls", "write", "bash", "audit", "edit"}


def component():
    """About 5 KB of ordinary TypeScript/JSX that passes every check."""
    rows = "".join(f"export function Row{i}({{ label, value }}: {{ label: string; value: number }}) {{\n"
                   f"  return <li className=\"row\">{{label}}: {{value.toFixed(2)}}</li>;\n}}\n" for i in range(40))
    return "import { useState } from 'react';\n\n" + rows


def payloads(root, large_bytes):
    text = component()
    large = (text * (large_bytes // len(text) + 1))[:large_bytes]
    secret = 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";\n'
    return {
        "write": {"tool_name": "Write", "tool_input": {"file_path": root + "/src/components/Rows.tsx", "content": text}},
        "write-large": {"tool_name": "Write",
                        "tool_input": {"file_path": root + "/src/components/Big.tsx", "content": large}},
        "edit": {"tool_name": "Edit", "tool_input": {"file_path": root + "/src/components/Rows.tsx",
                                                     "old_string": "Row1", "new_string": "Row01"}},
        "write-denied": {"tool_name": "Write", "tool_input": {"file_path": root + "/src/key.ts", "content": secret}},
        "ls": {"tool_name": "Bash", "tool_input": {"command": "ls"}},
        "bash": {"tool_name": "Bash", "tool_input": {"command": "npm run build && git status --short"}},
        "bash-denied": {"tool_name": "Bash", "tool_input": {"command": "rm -rf /"}},
        "audit": {"tool_name": "Bash", "tool_input": {"command": "npm test"}, "tool_response": {"stdout": "ok"},
                  "session_id": "profile"},
    }


def write_payloads(root, folder, large_bytes=1024 * 1024):
    """Writes each call's payload to FOLDER/<name>.json; returns CALLS."""
    for name, payload in payloads(root, large_bytes).items():
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(payload, f)
    return CALLS


def main():
    common_only = sys.argv[1:2] == ["--common"]
    args = sys.argv[2:] if common_only else sys.argv[1:]
    if len(args) not in (2, 3):
        sys.exit(__doc__)
    large = int(args[2]) if len(args) == 3 else 1024 * 1024
    for name, check in write_payloads(args[0], args[1], large):
        if not common_only or name in COMMON:
            print(name, check)


if __name__ == "__main__":
    main()
