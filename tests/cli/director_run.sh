#!/usr/bin/env bash
# `tolvar run --backend codex` on the director path, against a scripted codex
# app server: the plan turn, a build turn that writes the code, verdicts on
# read-only forks, the build judged by the quality gate; a build that writes
# nothing; a second run on a held workspace.
set -u
bin="$1"
source "$(dirname "$0")/lib/scripted_codex.sh"
source "$(dirname "$0")/lib/director_codex.sh"

new_project() {
  local proj=$1
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
}

# --- a plan, one build step that writes the code, accepting reviewers ------------
proj="$work/todo"
new_project "$proj"
export FAKE_DIR="$work/fake1"
mkdir -p "$FAKE_DIR"
director_codex_script "$FAKE_DIR/script" 1
# One source file and a PRD the plan asked for without its sections: the plan
# settles, and the build is then judged like every delivering road's:
# recorded, scored, and not delivered over a gate it did not pass.
run "director run" 1 run "做一个待办事项页面" --backend codex --project-root "$proj"
has out "Continuous session active (codex) — the default long-session path."
# A home that never saw this codex: its session tells the version, so the
# base is not started only to print it, and the ready line names none yet.
has out "Backend Codex CLI ready."
grep -lF 'ARGV ["--version"]' "$FAKE_DIR"/run.*.log && fail "the base was started only to print its version"
has out "Quality gate NOT passed ("
has out "  runtime: Base CLI worker — Codex CLI (codex)"
grep -qF "the director finished this build" "$work/out" && fail "a build over a failed gate was called finished"
has err "Error: \`tolvar run\` ended with the quality gate not passed"
ls "$proj"/output/*-quality-gate.json >/dev/null 2>&1 || fail "the director's build has no gate report"
# No manifest, so no build or test step to run: said, never counted as a pass.
has err "[verify] build & test: 0 step(s) run, 0 failed, 0 not checked"
has err "◆ intent: build"
has err "◆ plan (0/1):"
has err "team · scheduling 1 step(s) over the team (1 build · 0 review)"
has err "[✓] s1 Build the todo page"
[ -f "$proj/src/app.ts" ] || fail "the build turn's file is missing"
python3 - "$proj/.tolvar/plan.json" <<'PY' || fail "plan.json is not all done"
import json, sys
plan = json.load(open(sys.argv[1]))
assert plan["steps"] and all(s["status"] == "done" for s in plan["steps"]), plan
PY
[ "$(json_field "$proj/.tolvar/workflow-state.json" phase)" = delivery ] || fail "the run did not reach delivery"
[ "$(json_field "$proj/.tolvar/workflow-state.json" note)" = "Pipeline complete." ] || fail "completion not recorded"
[ "$(grep -c '"tool":"Write"' "$proj/.tolvar/audit/tool-calls.jsonl")" -eq 1 ] || fail "not one audit row per tool call"
[ -f "$proj/.tolvar/run.lock" ] && fail "the run lock was left behind"
pgrep -f "$FAKE_DIR" >/dev/null && fail "a base process was left running"
# The build's line in the usage log holds the prompt bytes the base was sent:
# each turn's text, the main session's and the read-only forks' apart.
python3 "$(dirname "$0")/lib/codex_prompt_bytes.py" "$FAKE_DIR" "$HOME/.tolvar/usage.jsonl" >/dev/null \
  || fail "the usage log's prompt bytes are not what the base was sent"
"$bin" usage >"$work/usage.out" 2>&1
grep -qF "prompt bytes sent to the base: $(grep -F '"kind":"build"' "$HOME/.tolvar/usage.jsonl" | python3 -c 'import json,sys; print(json.load(sys.stdin)["prompt_bytes"])')" \
  "$work/usage.out" || fail "usage does not show the build's prompt bytes: $(cat "$work/usage.out")"

# --- the same build writing no file: the zero-source stop -------------------------
proj="$work/empty"
new_project "$proj"
export FAKE_DIR="$work/fake2"
mkdir -p "$FAKE_DIR"
director_codex_script "$FAKE_DIR/script" 0
run "director run without code" 1 run "做一个待办事项页面" --backend codex --project-root "$proj"
# What the first run's session reported is what this start names, unprobed.
has out "Backend Codex CLI ready (codex-cli 0.177.3)."
grep -lF 'ARGV ["--version"]' "$FAKE_DIR"/run.*.log && fail "a start probed a version its session had reported"
has out "Tolvar — pipeline stopped before delivery: Tolvar — the director reported a build but the workspace has zero real source files"
has err "Error: \`tolvar run\` halted before completion (hard stop)"

# --- a second run while the workspace is held leaves the state alone -------------
proj="$work/todo"
cp "$proj/.tolvar/workflow-state.json" "$work/state.before"
sleep 300 &
holder=$!
printf 'pid=%s host=%s ts=%s boot=%s\n' "$holder" "$HOSTNAME" "$(date +%s)" "$(cat /proc/sys/kernel/random/boot_id 2>/dev/null)" \
  >"$proj/.tolvar/run.lock"
export FAKE_DIR="$work/fake3"
mkdir -p "$FAKE_DIR"
director_codex_script "$FAKE_DIR/script" 1
run "director run on a held workspace" 1 run "another page" --backend codex --project-root "$proj"
has err "Error:"
cmp -s "$work/state.before" "$proj/.tolvar/workflow-state.json" || fail "a refused run changed the workflow state"
kill "$holder" 2>/dev/null
rm -f "$proj/.tolvar/run.lock"

[ "$failures" -eq 0 ] && echo "director run: ok"
exit "$failures"
