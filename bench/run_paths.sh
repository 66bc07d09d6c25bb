#!/usr/bin/env bash
# A whole build's wall time per road, and the share of it that is tolvar's
# own (its work between the model's answers, and the project's toolchain it
# runs), on a scripted Codex that builds a small real Node notes API: the
# director and the continuous session on the app server, and the single-shot
# pipeline on `codex exec`. Each road runs twice, paired: once with the base
# answering at once (what remains is tolvar's), once with the base taking
# MODEL_MS before each answer, as a model would. tolvar's share of a build
# is then the first time over the second; the rest is the model's.
# Only Codex is scripted for every road here; Claude Code's and OpenCode's
# session fakes play no whole build.
# Usage: bench/run_paths.sh [path to tolvar] [MODEL_MS, 2000 by default]
set -u
bin="${1:-build/release/src/app/tolvar}"
model_ms="${2:-2000}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
case "$bin" in */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;; esac
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 0; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/cli" && pwd)"
fake="$here/../fixtures/host/session/fake_lines.py"
single="$here/../fixtures/host/bin/codex"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-bench
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export OPENAI_API_KEY=test-key TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120 TOLVAR_RETRY_BASE_MS=1
export npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
mkdir -p "$HOME"
source "$here/lib/notes_app_base.sh"
requirement="Build a small notes API in Node with GET and POST /api/notes and tests"
make_road_docs "$work" || exit 1

seconds() { python3 -c 'import time; print(time.monotonic())'; }

# build ROAD DELAY_MS: one whole build on ROAD; prints its wall seconds, or
# "failed" when the build did not get to its end (a timing of a build cut
# short means nothing).
build() {
  local road=$1 delay=$2 proj start end status
  proj="$work/$road-$delay-$RANDOM/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-$road-$delay-$RANDOM"
  mkdir -p "$FAKE_DIR"
  ROAD_MODEL_MS=$delay script "$FAKE_DIR/script" app
  start=$(seconds)
  case $road in
    director)
      TOLVAR_CODEX_BIN="$fake" "$bin" run "$requirement" --backend codex --slug notes --project-root "$proj" ;;
    continuous)
      TOLVAR_CODEX_BIN="$fake" TOLVAR_LEGACY_PIPELINE=1 "$bin" run "$requirement" --backend codex --continuous \
        --mode auto --slug notes --project-root "$proj" ;;
    single-shot)
      # Each call writes what the session's build turn writes (read back from
      # its script), so the pipeline's code phases leave the same app.
      local steps
      steps=$(python3 - "$FAKE_DIR/script" "$delay" <<'PY'
import json, sys
writes = []
for line in open(sys.argv[1]):
    if line.startswith("write "):
        name, _, body = line[6:].rstrip("\n").partition(" ")
        text = body.replace("\\\\", "\0").replace("\\n", "\n").replace("\0", "\\")
        writes.append({"write": name, "content": text})
delay = int(sys.argv[2]) / 1000.0
print(json.dumps({"--version": [{"out": "codex-cli 0.46.0"}],
                  "*": ([{"sleep": delay}] if delay else []) + writes + [{"reply": "Done."}]}))
PY
)
      TOLVAR_CODEX_BIN="$single" FAKE_BASE_STEPS="$steps" TOLVAR_CONTINUOUS=0 "$bin" run "$requirement" \
        --backend codex --mode auto --slug notes --project-root "$proj" ;;
  esac >/dev/null 2>&1 </dev/null
  status=$?
  end=$(seconds)
  # The director and the session deliver this app. The single-shot pipeline
  # drafts its documents from the same one-line answers, so its gate holds
  # the build back: its build counts once it was judged.
  local finished=$([ "$road" = single-shot ] && echo "$proj/output/notes-quality-gate.json" || echo "$proj/release/proof-pack-*.zip")
  if { [ "$road" != single-shot ] && [ "$status" -ne 0 ]; } || ! ls $finished >/dev/null 2>&1; then
    echo failed
  else
    python3 -c "print(f'{$end - $start:.2f}')"
  fi
}

printf '%-12s %14s %18s %14s\n' "road" "instant (s)" "${model_ms} ms/answer (s)" "tolvar share"
failed=0
for road in director continuous single-shot; do
  instant=()
  slow=()
  for _ in 1 2 3; do
    instant+=("$(build "$road" 0)")
    slow+=("$(build "$road" "$model_ms")")
  done
  python3 - "$road" "${instant[*]}" "${slow[*]}" <<'PY'
import statistics, sys
road, fast, slow = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
if "failed" in fast + slow:
    print(f"{road:<12} a build did not deliver: {' '.join(fast)} / {' '.join(slow)}")
    sys.exit(1)
f, s = statistics.median(map(float, fast)), statistics.median(map(float, slow))
print(f"{road:<12} {f:>14.2f} {s:>18.2f} {f / s:>13.0%}")
PY
  [ $? -eq 0 ] || failed=1
done
exit "$failed"
