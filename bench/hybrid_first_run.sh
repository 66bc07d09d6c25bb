#!/usr/bin/env bash
# Wall and CPU time of the first `tolvar run --mode auto` with the hybrid
# knowledge engine in a project that has never been run, on an install whose
# shared corpus vectors exist, against a baseline run beside it in paired
# alternating runs (bench/paired.py): the same run on a copy of that install
# with its shared vectors removed, which embeds the whole shipped corpus as
# every new project's first hybrid run did before they were shared. With
# TOLVAR_BASELINE set, the baseline is that other build of the program in a
# home of its own, warmed by one run, instead.
#
# Embeddings come from the scripted service of the tests
# (tests/fixtures/embed/fake_embed_server.py, the remote client's protocol),
# which waits FAKE_DELAY seconds (default 0.1) before answering each request,
# to stand in for a model's time: a request carries at most 32 chunks, so
# 0.1 s is about 3 ms a chunk, far quicker than a model on the processor
# (about 76 ms a chunk), which makes the ratio an understatement. The texts
# the service embedded in one run of each are counted beside the figures.
# Target: the candidate's first hybrid run within 10 s (median wall).
# Usage: bench/hybrid_first_run.sh [path to tolvar] [runs]
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
paired="$here/paired.py"
server="$here/../tests/fixtures/embed/fake_embed_server.py"
cand="${1:-build/release/src/app/tolvar}"
runs="${2:-3}"
delay="${FAKE_DELAY:-0.1}"
base="${TOLVAR_BASELINE:-}"
[ -x "$cand" ] || { echo "no tolvar binary at $cand" >&2; exit 2; }
absolute() { case "$1" in */*) echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;; *) command -v "$1" ;; esac; }
cand="$(absolute "$cand")"
if [ -n "$base" ]; then
  [ -x "$base" ] || { echo "no baseline tolvar binary at $base" >&2; exit 2; }
  base="$(absolute "$base")"
fi

tmp="$(mktemp -d)"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-bench GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
export GIT_CONFIG_GLOBAL="$tmp/gitconfig"
: >"$GIT_CONFIG_GLOBAL"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_KNOWLEDGE_DIR
unset TOLVAR_EMBED_MODEL_DIR TOLVAR_EMBED_DIM TOLVAR_EMBED_MODEL OPENAI_API_KEY
requirement="a todo list app"

# The fake service, its port read from its first line of output.
mkfifo "$tmp/port"
python3 "$server" --dim 384 --delay "$delay" --log "$tmp/embedded.log" >"$tmp/port" &
server_pid=$!
read -r _ port <"$tmp/port"
export OPENAI_EMBED_BASE="http://127.0.0.1:$port" OPENAI_EMBED_KEY=bench-key TOLVAR_ALLOW_CLOUD_EMBED=1

# One run of PROGRAM with HOME in a fresh project below WORK. With a
# TEMPLATE home, HOME is a fresh copy of it without its shared vectors.
cat >"$tmp/first_run.sh" <<'SH'
#!/bin/sh
program=$1 home=$2 work=$3 requirement=$4 template=${5:-}
if [ -n "$template" ]; then
  home=$(mktemp -d "$work/home.XXXXXX")
  cp -a "$template/." "$home/"
  find "$home/.tolvar/kb-index" -name 'vectors-*' -delete
fi
project=$(mktemp -d "$work/project.XXXXXX")
HOME=$home exec "$program" run "$requirement" --mode auto --project-root "$project"
SH
chmod +x "$tmp/first_run.sh"

# The install: the corpus staged and indexed, its shared vectors built, by
# one first run (timed once, beside the paired figures).
timed_once() {
  local label=$1; shift
  : >"$tmp/embedded.log"
  local start end
  start=$(python3 -c 'import time; print(time.monotonic())')
  "$tmp/first_run.sh" "$@" >/dev/null 2>&1 </dev/null || { echo "$label failed" >&2; exit 1; }
  end=$(python3 -c 'import time; print(time.monotonic())')
  python3 -c "print(f'$label: {($end - $start) * 1e3:.0f} ms, {$(wc -l <"$tmp/embedded.log")} text(s) embedded')"
}
mkdir -p "$tmp/cand/home" "$tmp/cand/work"
timed_once "candidate, first run of a new install" "$cand" "$tmp/cand/home" "$tmp/cand/work" "$requirement"
ls "$tmp"/cand/home/.tolvar/kb-index/corpus-*/vectors-*.vec >/dev/null 2>&1 ||
  { echo "the first run left no shared vectors" >&2; exit 1; }
timed_once "candidate, first run of another project" "$cand" "$tmp/cand/home" "$tmp/cand/work" "$requirement"

if [ -n "$base" ]; then
  mkdir -p "$tmp/base/home" "$tmp/base/work"
  timed_once "baseline, first run of a new install" "$base" "$tmp/base/home" "$tmp/base/work" "$requirement"
  timed_once "baseline, first run of another project" "$base" "$tmp/base/home" "$tmp/base/work" "$requirement"
  baseline=("$tmp/first_run.sh" "$base" "$tmp/base/home" "$tmp/base/work" "$requirement")
else
  mkdir -p "$tmp/base/work"
  timed_once "baseline, first run without the shared vectors" "$cand" - "$tmp/base/work" "$requirement" \
    "$tmp/cand/home"
  baseline=("$tmp/first_run.sh" "$cand" - "$tmp/base/work" "$requirement" "$tmp/cand/home")
fi

python3 "$paired" "$runs" "hybrid run --mode auto, first run in a new project (target: within 10 s)" - \
  -- "${baseline[@]}" \
  -- "$tmp/first_run.sh" "$cand" "$tmp/cand/home" "$tmp/cand/work" "$requirement"
