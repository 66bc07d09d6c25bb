#!/usr/bin/env bash
# Wall and CPU time of an offline `tolvar run --mode auto` in a project that
# has never been run, on an install that has run before (its corpus staged,
# and with a shared corpus index, that index built once), against a
# baseline build of the program run beside it in paired alternating runs
# (bench/paired.py). Each program has its own home, warmed by one run first;
# each timed run gets a fresh, empty project folder. Target: at most 0.5x
# the baseline's wall time.
# The first run of a new install (the corpus staged and indexed) is timed
# once for each beside the paired figures.
# Usage: TOLVAR_BASELINE=<baseline tolvar> bench/offline_first_run.sh [path to tolvar] [runs]
set -eu
paired="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/paired.py"
cand="${1:-build/release/src/app/tolvar}"
runs="${2:-11}"
base="${TOLVAR_BASELINE:-}"
[ -x "$cand" ] || { echo "no tolvar binary at $cand" >&2; exit 2; }
if [ -z "$base" ]; then
  echo "skip: no baseline; set TOLVAR_BASELINE to another build of the program to time this one against"
  exit 0
fi
[ -x "$base" ] || { echo "no baseline tolvar binary at $base" >&2; exit 2; }
absolute() { case "$1" in */*) echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;; *) command -v "$1" ;; esac; }
base="$(absolute "$base")"
cand="$(absolute "$cand")"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-bench GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
export GIT_CONFIG_GLOBAL="$tmp/gitconfig"
: >"$GIT_CONFIG_GLOBAL"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_KNOWLEDGE_DIR
requirement="a todo list app"

# One run of PROGRAM with HOME in a fresh project below WORK; the command
# paired.py times (the folder is made inside the timed command, for both).
cat >"$tmp/first_run.sh" <<'SH'
#!/bin/sh
program=$1 home=$2 work=$3 requirement=$4
project=$(mktemp -d "$work/project.XXXXXX")
HOME=$home exec "$program" run "$requirement" --mode auto --project-root "$project"
SH
chmod +x "$tmp/first_run.sh"

for which in base cand; do
  mkdir -p "$tmp/$which/home" "$tmp/$which/work"
  program=$([ "$which" = base ] && echo "$base" || echo "$cand")
  start=$(python3 -c 'import time; print(time.monotonic())')
  "$tmp/first_run.sh" "$program" "$tmp/$which/home" "$tmp/$which/work" "$requirement" >/dev/null 2>&1 </dev/null ||
    { echo "the $which program's first run failed" >&2; exit 1; }
  end=$(python3 -c 'import time; print(time.monotonic())')
  python3 -c "print(f'$which: first run of a new install {($end - $start) * 1e3:.0f} ms')"
done

python3 "$paired" "$runs" "offline run --mode auto, first run in a new project (target 0.50x wall)" - \
  -- "$tmp/first_run.sh" "$base" "$tmp/base/home" "$tmp/base/work" "$requirement" \
  -- "$tmp/first_run.sh" "$cand" "$tmp/cand/home" "$tmp/cand/work" "$requirement"
