#!/usr/bin/env bash
# The static front gives blocks of 256 KiB and more mappings of their own in
# huge pages (src/app/front_allocator.cpp), which a written text of that size
# needs several of. This runs writes on both sides of that size, and past
# one huge page, through the front and through `tolvar-core` (which keeps
# the C library's allocator): clean texts must pass in both, the same texts
# with a key at their very end must be denied by both with the same answer.
# Release builds only: the sanitizer build has no front.
# Usage: front_large_writes.sh <path to tolvar>
set -eu
source "$(dirname "$0")/lib/front_pair.sh" "$1"

python3 - "$root" "$tmp/cases" <<'PY'
import json, os, sys
root, out = sys.argv[1], sys.argv[2]
os.makedirs(out)
key = 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";\n'
row = 'export const Row = ({ label }: { label: string }) => <li className="row">{label}</li>;\n'
for size in (200 * 1024, 300 * 1024, 1024 * 1024, 5 * 1024 * 1024 // 2):
    clean = (row * (size // len(row) + 1))[:size]
    for name, content in ((f"{size}-clean", clean), (f"{size}-key", clean + key)):
        with open(os.path.join(out, f"{name}-write.json"), "w", encoding="utf-8") as f:
            json.dump({"tool_name": "Write", "tool_input": {"file_path": root + "/src/rows.tsx", "content": content}}, f)
        with open(os.path.join(out, f"{name}-edit.json"), "w", encoding="utf-8") as f:
            json.dump({"tool_name": "Edit", "tool_input": {"file_path": root + "/src/rows.tsx", "old_string": "x",
                                                           "new_string": content}}, f)
PY

cd "$root"
export TOLVAR_GOVERN_ROOT="$root" HOME="$tmp/home"
for payload in "$tmp"/cases/*.json; do
  name="$(basename "$payload" .json)"
  front_answer="$("$bin" hook pre-write <"$payload")" || { echo "FAIL: $name: the front exited with $?"; failures=$((failures + 1)); continue; }
  core_answer="$("$core" hook pre-write <"$payload")"
  case "$name" in
    *-key-*) [ -n "$core_answer" ] || { echo "FAIL: $name: the full program let a key through"; failures=$((failures + 1)); } ;;
    *) [ -z "$core_answer" ] || { echo "FAIL: $name: the full program denied a clean text: $core_answer"; failures=$((failures + 1)); } ;;
  esac
  front_pair_agree "$name" "$front_answer" "$core_answer"
done
[ "$failures" -eq 0 ] || exit 1
echo "front_large_writes: the front and the full program agree on every large write"
