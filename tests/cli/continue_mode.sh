#!/usr/bin/env bash
# A run started with `--mode auto` and stopped by Ctrl+C goes on in that tier:
# `tolvar continue` approves the later gates itself and never stops at one,
# while `continue --mode guarded` (an explicit tier wins) stops at the next
# gate as a guarded run does.
set -u
bin="$1"
source "$(dirname "$0")/lib/pipeline_common.sh"
source "$(dirname "$0")/lib/wait.sh"

export TOLVAR_CODEX_BIN="$fake_bin/codex" OPENAI_API_KEY=test-key
# Job control, so the run started in the background keeps the default
# SIGINT (a script's background jobs ignore it otherwise).
set -m

# interrupted_auto_run DIR: `run --mode auto` in DIR, stopped by SIGINT while
# the base waits on a fifo nobody writes.
interrupted_auto_run() {
  local proj=$1 record="$1.record.jsonl" fifo="$1.fifo"
  mkdir -p "$proj"
  mkfifo "$fifo"
  : >"$record"
  FAKE_BASE_RECORD="$record" \
    FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":[{\"replay\":\"$fifo\"}]}" \
    "$bin" run "a small web shop" --backend codex --mode auto --project-root "$proj" \
    >"$work/out" 2>"$work/err" </dev/null &
  local pid=$!
  wait_until grep -q "\"argv\": \[\"exec\"" "$record" || fail "the base was never asked anything"
  kill -s INT "$pid"
  wait "$pid"
  local status=$?
  [ "$status" -eq 130 ] || fail "interrupted run: status $status, want 130"
  [ "$(state_field "$proj" mode)" = auto ] || fail "the interrupted run's state does not keep its tier: $(cat "$proj/.tolvar/workflow-state.json")"
}

answering='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"reply":"Understood."}]}'

# The recorded tier: continue runs past both later gates without a pause.
proj="$work/auto"
interrupted_auto_run "$proj"
FAKE_BASE_STEPS="$answering" "$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
status=$?
# The scripted base writes no code, so the run may end blocked after the
# last gate (status 1); it must not be a usage error or a pause.
[ "$status" -le 1 ] || fail "continue: status $status $(tail -3 "$work/err")"
hasnt out "pipeline paused"
gate=$(state_field "$proj" active_gate)
[ -z "$gate" ] || fail "continue stopped at gate $gate in a run started with --mode auto"
phase=$(state_field "$proj" phase)
case $phase in backend | quality | delivery) ;; *) fail "continue ended at phase $phase, before the last gate" ;; esac
for g in docs_confirm preview_confirm; do
  has err "[auto] Auto-approved checkpoint \`$g\`"
done
[ "$(state_field "$proj" mode)" = auto ] || fail "the continued run lost its tier"

# An explicit tier on continue wins over the recorded one.
proj="$work/guarded"
interrupted_auto_run "$proj"
export FAKE_BASE_STEPS="$answering"
run "continue --mode guarded" 0 continue --mode guarded --project-root "$proj"
has out "pipeline paused"
[ "$(state_field "$proj" active_gate)" = docs_confirm ] ||
  fail "continue --mode guarded did not stop at docs_confirm: $(state_field "$proj" active_gate)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "continue_mode: ok"
