#!/usr/bin/env bash
# Start-up cost of the write hook: `tolvar hook pre-write` judging a typical
# 5 KB Write payload, against a bare process start (/bin/true). The hook runs
# before every file write of the base, so it should stay within about twice a
# bare start. Uses hyperfine when installed, else timed repeated runs.
# Usage: bench/hook_startup.sh [path to tolvar] [runs]
set -eu

bin="${1:-build/release/src/app/tolvar}"
runs="${2:-200}"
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

hook_cmd="cd '$root' && TOLVAR_GOVERN_ROOT='$root' '$bin' hook pre-write < '$tmp/payload.json'"
true_cmd="/bin/true < '$tmp/payload.json'"

if command -v hyperfine >/dev/null 2>&1; then
  # Both commands go through the same shell, so the shell's start cancels out.
  exec hyperfine --warmup 10 --runs "$runs" \
    --command-name "/bin/true" "$true_cmd" --command-name "tolvar hook pre-write (5 KB)" "$hook_cmd"
fi

# Without hyperfine: wall time of `runs` runs of each started straight from
# this shell (no extra shell per run), as the mean per run.
cd "$root"
export TOLVAR_GOVERN_ROOT="$root"
payload="$tmp/payload.json"
time_runs() { # time_runs <program> [args...] -> microseconds per run
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$runs"); do "$@" <"$payload" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}
time_runs "$bin" hook pre-write >/dev/null  # warm the page cache
base_us=$(time_runs /bin/true)
hook_us=$(time_runs "$bin" hook pre-write)
version_us=$(time_runs "$bin" --version)
echo "runs: $runs each (hyperfine not found)"
printf '%-34s %8d us/run\n' "/bin/true" "$base_us" "tolvar --version (program start)" "$version_us" \
  "tolvar hook pre-write (5 KB)" "$hook_us"
awk -v h="$hook_us" -v b="$base_us" 'BEGIN { if (b > 0) printf "ratio: %.2fx a bare process start\n", h / b }'
