#!/usr/bin/env bash
# Start-up cost of the hook against a bare process start: the hook runs
# before and after every tool call of the base, so each check (a 5 KB clean
# Write for pre-write, `ls` and a longer command for pre-bash, a finished call
# for tool-audit) and `--version` should stay close to the start of a static
# program that does nothing (`int main(){return 0;}` built with
# `gcc -static -O2` here; /bin/true when there is no static C library).
# Target: at most 1.2x that baseline, wall and CPU, for the 5 KB write and
# for `ls`. A 1 MB write is timed against the same baseline, and its own
# median is printed (target: within 5 ms). Paired alternating runs
# (bench/paired.py); prints median wall and CPU ratios. With TOLVAR_BASELINE
# naming another build's front, each check is also timed against that build.
# Usage: [TOLVAR_BASELINE=<tolvar>] bench/hook_startup.sh [path to tolvar] [runs]
set -eu
paired="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/paired.py"

bin="${1:-build/release/src/app/tolvar}"
runs="${2:-60}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
root="$tmp/proj"
mkdir -p "$root/.tolvar" "$root/src/components"

# A typical component: about 5 KB of ordinary TypeScript/JSX that passes.
{
  echo "import { useState } from 'react';"
  echo ""
  for i in $(seq 1 40); do
    echo "export function Row$i({ label, value }: { label: string; value: number }) {"
    echo "  return <li className=\"row\">{label}: {value.toFixed(2)}</li>;"
    echo "}"
  done
} >"$tmp/content.tsx"
python3 - "$root" "$tmp/content.tsx" >"$tmp/payload.json" <<'PY'
import json, sys
root, content_file = sys.argv[1], sys.argv[2]
content = open(content_file, encoding="utf-8").read()
print(json.dumps({"tool_name": "Write",
                  "tool_input": {"file_path": root + "/src/components/Rows.tsx", "content": content}}))
PY
size=$(wc -c <"$tmp/payload.json")
echo "payload: $size bytes"

# The hook must pass this payload silently; a deny would skew the figures.
answer="$(cd "$root" && TOLVAR_GOVERN_ROOT="$root" "$bin" hook pre-write <"$tmp/payload.json")"
[ -z "$answer" ] || { echo "the benchmark payload was denied: $answer" >&2; exit 1; }

python3 - "$root" >"$tmp/bash.json" <<'PY'
import json, sys
print(json.dumps({"tool_name": "Bash", "tool_input": {"command": "npm run build && git status --short"}}))
PY
python3 - "$root" >"$tmp/audit.json" <<'PY'
import json, sys
print(json.dumps({"tool_name": "Bash", "tool_input": {"command": "npm test"}, "tool_response": {"stdout": "ok"},
                  "session_id": "bench"}))
PY


# A 1 MB clean write: the payload read in bulk, not character by character.
python3 - "$root" "$tmp/content.tsx" >"$tmp/payload-1mb.json" <<'PY'
import json, sys
root, content_file = sys.argv[1], sys.argv[2]
block = open(content_file, encoding="utf-8").read()
content = block * (1024 * 1024 // len(block) + 1)
print(json.dumps({"tool_name": "Write",
                  "tool_input": {"file_path": root + "/src/components/Big.tsx", "content": content[:1024 * 1024]}}))
PY
answer="$(cd "$root" && TOLVAR_GOVERN_ROOT="$root" "$bin" hook pre-write <"$tmp/payload-1mb.json")"
[ -z "$answer" ] || { echo "the 1 MB benchmark payload was denied: $answer" >&2; exit 1; }
python3 - >"$tmp/ls.json" <<'PY'
import json
print(json.dumps({"tool_name": "Bash", "tool_input": {"command": "ls"}}))
PY

# The baseline: a static program that does nothing.
baseline=/bin/true
if printf 'int main(void){return 0;}\n' >"$tmp/noop.c" && gcc -static -O2 "$tmp/noop.c" -o "$tmp/noop" 2>/dev/null; then
  baseline="$tmp/noop"
else
  echo "note: no static C library; the baseline is /bin/true"
fi

# How a program's file sits in the page cache changes the cost of mapping it
# by a tenth or more (a file just written by the linker is cached in other
# blocks than one read back from disk), so both programs are dropped from
# the cache and read back the same way before they are timed.
front_baseline="${TOLVAR_BASELINE:-}"
if [ -n "$front_baseline" ]; then
  [ -x "$front_baseline" ] || { echo "TOLVAR_BASELINE is no program: $front_baseline" >&2; exit 2; }
  front_baseline="$(cd "$(dirname "$front_baseline")" && pwd)/$(basename "$front_baseline")"
fi
python3 - "$baseline" "$bin" ${front_baseline:+"$front_baseline"} <<'PY'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(fd, 1 << 20):
            pass
    finally:
        os.close(fd)
PY

cd "$root"
export TOLVAR_GOVERN_ROOT="$root"
export HOME="$tmp/home"
mkdir -p "$HOME"
python3 "$paired" "$runs" "tolvar --version" - -- "$baseline" -- "$bin" --version
python3 "$paired" "$runs" "tolvar hook pre-write (5 KB)" "$tmp/payload.json" -- "$baseline" -- "$bin" hook pre-write
python3 "$paired" "$runs" "tolvar hook pre-bash (ls)" "$tmp/ls.json" -- "$baseline" -- "$bin" hook pre-bash
python3 "$paired" "$runs" "tolvar hook pre-bash" "$tmp/bash.json" -- "$baseline" -- "$bin" hook pre-bash
python3 "$paired" "$runs" "tolvar hook tool-audit" "$tmp/audit.json" -- "$baseline" -- "$bin" hook tool-audit
python3 "$paired" "$runs" "tolvar hook pre-write (1 MB)" "$tmp/payload-1mb.json" -- "$baseline" -- "$bin" hook pre-write
if [ -n "$front_baseline" ]; then
  python3 "$paired" "$runs" "against the baseline build: --version" - -- "$front_baseline" --version -- "$bin" --version
  for check in "pre-write payload.json 5 KB" "pre-bash ls.json ls" "pre-bash bash.json longer command" \
               "tool-audit audit.json audit" "pre-write payload-1mb.json 1 MB"; do
    set -- $check
    python3 "$paired" "$runs" "against the baseline build: hook $1 (${*:3})" "$tmp/$2" -- "$front_baseline" hook "$1" \
      -- "$bin" hook "$1"
  done
fi
