#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time under ASan and
# UBSan, each from its committed seeds (fuzz/corpus/<target>/) and from what
# earlier runs found (<build>/fuzz-corpus/<target>/). A crash leaves its
# reproducer in <build>/fuzz-artifacts/; the script goes on with the other
# targets and fails at the end.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET [TARGET...]]   (default 60, every target)
#
# Naming targets runs only those, so several runs can share the targets out
# (each pinned to its own core with taskset, say).
#
# To replay a reproducer: <build>/fuzz/fuzz_<target> <file>
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET [TARGET...]]}"
seconds="${2:-60}"
shift $(($# < 2 ? $# : 2))
case "$seconds" in '' | *[!0-9]*) echo "fuzz: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;; esac

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
chosen=("$@")
if [ "${#chosen[@]}" -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do chosen+=("$(basename "$seeds")"); done
fi

failed=()
for target in "${chosen[@]}"; do
  seeds="$root/fuzz/corpus/$target"
  if [ ! -d "$seeds" ]; then
    echo "fuzz: no target named '$target' (no fuzz/corpus/$target)" >&2
    exit 2
  fi
  program="$build/fuzz/fuzz_$target"
  if [ ! -x "$program" ]; then
    echo "fuzz: $program is not built" >&2
    exit 1
  fi
  found="$build/fuzz-corpus/$target"
  mkdir -p "$found"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -print_funcs=0
           -artifact_prefix="$artifacts/$target-")
  [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
  echo "== fuzz_$target (${seconds}s)"
  if ! "$program" "${options[@]}" "$found" "$seeds"; then
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; reproducers in $artifacts" >&2
  exit 1
fi
echo "fuzz: no crash in $seconds s per target"
