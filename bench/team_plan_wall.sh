#!/usr/bin/env bash
# The director's whole build on the team's plan (the architect's contract
# first, the designer's tokens, QA's tests as their own step, the backend,
# the frontend and a review: tests/fixtures/notes_app/model.py, planner
# "team"), on each real base CLI, against the stub model on loopback
# (tests/real_bases/stub_model.py) answering at once. Per base: the build's
# wall time, the time the stub was busy answering (the union of its
# requests' intervals), and what remains: tolvar's own share, which here
# also holds the CLI's own work between the model's answers and the
# project's toolchain tolvar runs (npm, node, the verify suite).
# A build that does not deliver is reported as failed, not timed.
# Usage: bench/team_plan_wall.sh [path to tolvar]; REPS builds per base (3 by
# default), the median reported; BASES="codex claude-code opencode" picks
# the bases. The CLIs are taken from PATH, then from a build directory's
# real-bases-npm (`make test-real-bases` installs them there).
set -u
bin="${1:-build/release/src/app/tolvar}"
reps="${REPS:-3}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
case "$bin" in */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;; esac
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 0; }

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/team-plan-wall.XXXXXX")
trap '[ -n "${stub_pid:-}" ] && kill "$stub_pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-bench
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" CODEX_HOME="$HOME/codex-home" CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export ANTHROPIC_API_KEY=sk-stub npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
mkdir -p "$HOME"
source "$repo/tests/cli/lib/notes_app_base.sh"
requirement="Build a small notes API in Node with GET and POST /api/notes and tests"

for npm_bin in "$repo"/build/*/real-bases-npm/node_modules/.bin; do
  [ -d "$npm_bin" ] && PATH="$PATH:$npm_bin"
done

seconds() { python3 -c 'import time; print(time.monotonic())'; }

source "$repo/tests/real_bases/stub_env.sh"

cli_of() { case $1 in claude-code) echo claude ;; *) echo "$1" ;; esac; }

# build BASE: one whole director build; prints "WALL BUSY" in seconds, or
# "failed" when it did not deliver.
build() {
  local base=$1 proj start end status timing
  proj="$work/$base-$RANDOM/notes"
  timing="$work/timing-$RANDOM"
  new_project "$proj"
  start_stub --model good --planner team --project "$proj" --timing "$timing" || { echo failed; return; }
  start=$(seconds)
  "$bin" run "$requirement" --backend "$base" --slug notes --project-root "$proj" >"$work/last.out" 2>"$work/last.err" </dev/null
  status=$?
  end=$(seconds)
  stop_stub
  if [ "$status" -ne 0 ] || ! ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1; then
    echo "$base: status $status: $(tail -n 2 "$work/last.err" | tr '\n' ' ')" >&2
    echo failed
    return
  fi
  python3 - "$start" "$end" "$timing" <<'PY'
import sys
start, end = float(sys.argv[1]), float(sys.argv[2])
spans = sorted(tuple(map(float, line.split())) for line in open(sys.argv[3]) if line.strip())
busy, reach = 0.0, start
for a, b in spans:  # the union of the intervals, within the build
    a, b = max(a, reach), min(b, end)
    if b > a:
        busy += b - a
        reach = b
print(f"{end - start:.2f} {busy:.2f}")
PY
}

printf '%-12s %10s %10s %14s %8s %s\n' "base" "wall (s)" "stub (s)" "tolvar (s)" "share" "requests"
failed=0
for base in ${BASES:-codex claude-code opencode}; do
  if ! command -v "$(cli_of "$base")" >/dev/null; then
    printf '%-12s skipped: %s is not on PATH\n' "$base" "$(cli_of "$base")"
    continue
  fi
  runs=()
  for _ in $(seq "$reps"); do runs+=("$(build "$base" | tr ' ' :)"); done
  python3 - "$base" "$work/stub.jsonl" "${runs[@]}" <<'PY'
import statistics, sys
base, log, runs = sys.argv[1], sys.argv[2], sys.argv[3:]
if "failed" in runs:
    print(f"{base:<12} a build did not deliver: {' '.join(runs)}")
    sys.exit(1)
walls = [float(r.split(":")[0]) for r in runs]
busys = [float(r.split(":")[1]) for r in runs]
wall, busy = statistics.median(walls), statistics.median(busys)
own = wall - busy
requests = sum(1 for line in open(log) if line.strip()) // len(runs)
print(f"{base:<12} {wall:>10.2f} {busy:>10.2f} {own:>14.2f} {own / wall:>8.0%} {requests} (walls {' '.join(f'{w:.1f}' for w in walls)})")
PY
  [ $? -eq 0 ] || failed=1
  : >"$work/stub.jsonl"
done
exit "$failed"
