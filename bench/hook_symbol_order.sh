#!/usr/bin/env bash
# Writes the order in which the linker lays out the static front's code
# (src/app/front_symbol_order.txt): every function the front runs for the
# hook's checks and `--version`, those that every check runs first (start-up,
# payload reading, exit), then those fewer checks run. The kernel maps a
# program's code in blocks of pages as it is first touched, so code that
# runs together, kept together, is mapped in a few blocks instead of one per
# function spread over megabytes.
#
# The profile is callgrind's record of the functions each run executed
# (valgrind), taken from a Release front. Run it again when the hook's path
# changes much; a function the list lacks is only placed after the listed
# ones, so a stale list costs speed, never a wrong verdict.
# Usage: bench/hook_symbol_order.sh [path to tolvar] > src/app/front_symbol_order.txt
set -euo pipefail

bin="${1:-build/release/src/app/tolvar}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed to profile the front" >&2; exit 2; }
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
root="$tmp/proj"
mkdir -p "$root/.tolvar" "$root/src/components" "$tmp/home" "$tmp/profiles"

python3 - "$root" "$tmp" <<'PY'
import json, os, sys
root, tmp = sys.argv[1], sys.argv[2]
rows = "".join(f"export function Row{i}({{ label, value }}: {{ label: string; value: number }}) {{\n"
               f"  return <li className=\"row\">{{label}}: {{value.toFixed(2)}}</li>;\n}}\n" for i in range(40))
component = "import { useState } from 'react';\n\n" + rows
big = (component * (1024 * 1024 // len(component) + 1))[:1024 * 1024]
secret = 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";\n'
payloads = {
    "write": {"tool_name": "Write", "tool_input": {"file_path": root + "/src/components/Rows.tsx", "content": component}},
    "write-1mb": {"tool_name": "Write", "tool_input": {"file_path": root + "/src/components/Big.tsx", "content": big}},
    "edit": {"tool_name": "Edit", "tool_input": {"file_path": root + "/src/components/Rows.tsx",
                                                 "old_string": "Row1", "new_string": "Row01"}},
    "write-denied": {"tool_name": "Write", "tool_input": {"file_path": root + "/src/key.ts", "content": secret}},
    "ls": {"tool_name": "Bash", "tool_input": {"command": "ls"}},
    "bash": {"tool_name": "Bash", "tool_input": {"command": "npm run build && git status --short"}},
    "bash-denied": {"tool_name": "Bash", "tool_input": {"command": "rm -rf /"}},
    "audit": {"tool_name": "Bash", "tool_input": {"command": "npm test"}, "tool_response": {"stdout": "ok"},
              "session_id": "profile"},
}
for name, payload in payloads.items():
    with open(os.path.join(tmp, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(payload, f)
PY

profile() {  # name, stdin file, arguments...
  local name="$1" input="$2"
  shift 2
  (cd "$root" && HOME="$tmp/home" TOLVAR_GOVERN_ROOT="$root" valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$tmp/profiles/$name" "$bin" "$@" <"$input" >/dev/null 2>"$tmp/profiles/$name.log") ||
    { echo "profiling $name failed:" >&2; cat "$tmp/profiles/$name.log" >&2; exit 1; }
}
profile 1-version /dev/null --version
profile 2-write "$tmp/write.json" hook pre-write
profile 3-ls "$tmp/ls.json" hook pre-bash
profile 4-bash "$tmp/bash.json" hook pre-bash
profile 5-audit "$tmp/audit.json" hook tool-audit
profile 6-edit "$tmp/edit.json" hook pre-write
profile 7-write-1mb "$tmp/write-1mb.json" hook pre-write
profile 8-write-denied "$tmp/write-denied.json" hook pre-write
profile 9-bash-denied "$tmp/bash-denied.json" hook pre-bash

python3 - "$tmp/profiles" <<'PY'
import os, re, sys
folder = sys.argv[1]
runs = sorted(n for n in os.listdir(folder) if not n.endswith(".log"))
# Per function: in how many runs it ran, and the first run and place it ran in.
seen = {}
for index, run in enumerate(runs):
    names = {}
    place = 0
    for line in open(os.path.join(folder, run), encoding="utf-8", errors="replace"):
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, number, name = m.groups()
        if name:
            names[number] = name.split("'")[0]  # callgrind marks recursion levels with 'N
        if kind != "fn" or number not in names:
            continue
        name = names[number]
        if name.startswith("(") or name.startswith("0x"):
            continue
        runs_of, first = seen.get(name, (set(), (index, place)))
        runs_of.add(index)
        seen[name] = (runs_of, first)
        place += 1
order = sorted(seen, key=lambda n: (-len(seen[n][0]), seen[n][1]))
print("# The static front's functions in the order the linker lays them out;")
print("# written by bench/hook_symbol_order.sh from a profile of the hook's checks.")
for name in order:
    print(name)
PY
