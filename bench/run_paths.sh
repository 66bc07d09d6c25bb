#!/usr/bin/env bash
# A whole build's wall time per base and road, and the share of it that is
# tolvar's own (its work between the model's answers, and the project's
# toolchain it runs), for a small real Node notes app with its documents and
# tests, as a competent model writes them (tests/fixtures/notes_app). Each
# build runs twice, paired: once with the model answering at once (what
# remains is not the model's), once with the model taking MODEL_MS before
# each answer. tolvar's share of a build is the first time over the second.
#
# The bases and roads:
# - codex, director and continuous: the scripted app server (fake_lines.py);
# - every base, single-shot: the scripted CLI (fakebase.py: `claude -p`,
#   `codex exec`, `opencode run`);
# - claude-code and opencode, director and continuous: the real CLIs against
#   the stub model on loopback (tests/real_bases/stub_model.py), when they are
#   on PATH or in a build directory's real-bases-npm; otherwise the row says
#   it was skipped. With a real CLI, what is not the model includes the CLI's
#   own work.
# Usage: bench/run_paths.sh [path to tolvar] [MODEL_MS, 2000 by default]; REPS
# paired runs per row (3 by default), the median reported; ONLY="base:road …"
# runs just those rows.
set -u
bin="${1:-build/release/src/app/tolvar}"
model_ms="${2:-2000}"
reps="${REPS:-3}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
case "$bin" in */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;; esac
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 0; }

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
here="$repo/tests/cli"
fake="$repo/tests/fixtures/host/session/fake_lines.py"
model="$repo/tests/fixtures/notes_app/model.py"
# Beside the program, not in the shared temporary folder, which other work on
# the machine may sweep during a long run.
work=$(mktemp -d "$(dirname "$bin")/run-paths.XXXXXX")
trap '[ -n "${stub_pid:-}" ] && kill "$stub_pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-bench
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export OPENAI_API_KEY=test-key ANTHROPIC_API_KEY=sk-stub TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120 TOLVAR_RETRY_BASE_MS=1
export npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS CODEX_HOME
mkdir -p "$HOME"
source "$here/lib/notes_app_base.sh"
make_road_docs
requirement="Build a small notes API in Node with GET and POST /api/notes and tests"

# The real CLIs: PATH first, then a build directory's npm install.
for npm_bin in "$repo"/build/*/real-bases-npm/node_modules/.bin; do
  [ -d "$npm_bin" ] && PATH="$PATH:$npm_bin"
done

seconds() { python3 -c 'import time; print(time.monotonic())'; }

source "$repo/tests/real_bases/stub_env.sh"

cli_of() { case $1 in claude-code) echo claude ;; *) echo "$1" ;; esac; }

# build BASE ROAD DELAY_MS: one whole build; prints its wall seconds, or
# "failed" when it did not deliver (a timing of a build cut short means
# nothing).
build() {
  local base=$1 road=$2 delay=$3 proj start end status
  proj="$work/$base-$road-$delay-$RANDOM/notes"
  new_project "$proj"
  local args=(run "$requirement" --backend "$base" --slug notes --project-root "$proj")
  local env=()
  case $road in
    continuous) env+=(TOLVAR_LEGACY_PIPELINE=1); args+=(--continuous --mode auto) ;;
    single-shot) env+=(TOLVAR_LEGACY_PIPELINE=1 TOLVAR_CONTINUOUS=0); args+=(--mode auto) ;;
  esac
  if [ "$road" = single-shot ]; then
    env+=(TOLVAR_CODEX_BIN="$repo/tests/fixtures/host/bin/codex" TOLVAR_CLAUDE_BIN="$repo/tests/fixtures/host/bin/claude"
          TOLVAR_OPENCODE_BIN="$repo/tests/fixtures/host/bin/opencode"
          FAKE_BASE_RULES="$(python3 "$model" rules good "$delay")"
          FAKE_BASE_STEPS='{"--version":[{"out":"1.0.0"}],"*":[{"reply":"Done."}]}')
  elif [ "$base" = codex ]; then
    export FAKE_DIR="$work/fake-$RANDOM"
    mkdir -p "$FAKE_DIR"
    ROAD_MODEL_MS=$delay script "$FAKE_DIR/script" app
    env+=(TOLVAR_CODEX_BIN="$fake")
  else
    start_stub --model good --project "$proj" --delay-ms "$delay" || { echo failed; return; }
  fi
  start=$(seconds)
  env "${env[@]}" "$bin" "${args[@]}" >"$work/last.out" 2>"$work/last.err" </dev/null
  status=$?
  end=$(seconds)
  stop_stub
  if [ "$status" -ne 0 ] || ! ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1; then
    echo failed
  else
    python3 -c "print(f'{$end - $start:.2f}')"
  fi
}

printf '%-12s %-12s %12s %18s %13s\n' "base" "road" "instant (s)" "${model_ms} ms/answer (s)" "tolvar share"
failed=0
for base in codex claude-code opencode; do
  for road in director continuous single-shot; do
    if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $base:$road "* ]]; then continue; fi
    if [ "$road" != single-shot ] && [ "$base" != codex ] && ! command -v "$(cli_of "$base")" >/dev/null; then
      printf '%-12s %-12s skipped: %s is not on PATH\n' "$base" "$road" "$(cli_of "$base")"
      continue
    fi
    instant=()
    slow=()
    for _ in $(seq "$reps"); do
      instant+=("$(build "$base" "$road" 0)")
      slow+=("$(build "$base" "$road" "$model_ms")")
    done
    python3 - "$base" "$road" "${instant[*]}" "${slow[*]}" <<'PY'
import statistics, sys
base, road, fast, slow = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4].split()
if "failed" in fast + slow:
    print(f"{base:<12} {road:<12} a build did not deliver: {' '.join(fast)} / {' '.join(slow)}")
    sys.exit(1)
f, s = statistics.median(map(float, fast)), statistics.median(map(float, slow))
print(f"{base:<12} {road:<12} {f:>12.2f} {s:>18.2f} {f / s:>12.0%}")
PY
    [ $? -eq 0 ] || failed=1
  done
done
exit "$failed"
