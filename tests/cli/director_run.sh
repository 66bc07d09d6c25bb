#!/usr/bin/env bash
# `tolvar run --backend codex` on the director path, against a scripted codex
# app server: the plan turn, a build turn that writes the code, verdicts on
# read-only forks, the build judged by the quality gate; a build that writes
# nothing; a second run on a held workspace.
set -u
bin="$1"
source "$(dirname "$0")/lib/scripted_codex.sh"

# script FILE WRITES: the fake codex's script. The main session answers the
# plan turn with a one-step plan, then every work turn with a claimed build
# (writing src/app.ts when WRITES is 1); forks judge with an accepting
# verdict and have no durable facts to report.
script() {
  python3 - "$1" "$2" <<'PY'
import json, sys
path, writes = sys.argv[1], sys.argv[2] == "1"

def turn(text, write=False):
    lines = ["expect method=turn/start",
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
    if write:
        lines.append("write src/app.ts export const app = () => \"todo\";\\n")
        change = {"method": "item/completed", "params": {"threadId": "th-1", "turnId": "tu", "item": {
            "type": "fileChange", "id": "fc", "status": "completed",
            "changes": [{"path": "src/app.ts", "kind": {"type": "add"}, "diff": "export const app = () => \"todo\";\n"}]}}}
        lines.append("send " + json.dumps(change))
        # The PRD the plan asked for, without the sections it needs.
        lines.append("write output/todo-prd.md # PRD\\n\\nA todo page.\\n")
    delta = {"method": "item/agentMessage/delta", "params": {"threadId": "th-1", "turnId": "tu", "itemId": "m", "delta": text}}
    lines.append("send " + json.dumps(delta))
    lines.append('send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}')
    return lines

# A fork's answer names the fork's thread.
def on_thread(lines):
    return [line.replace('"threadId": "th-1"', '"threadId": {{params.threadId}}').replace(
        '"threadId":"th-1"', '"threadId":{{params.threadId}}') for line in lines]

plan = {"steps": [{"id": "s1", "title": "Build the todo page", "seat": "frontend-engineer", "kind": "build",
                   "acceptance": "source-present", "depends_on": [],
                   "evidence": [{"kind": "file-exists", "path": "output/todo-prd.md"}]}],
        "risks": [], "open_questions": []}
verdict = {"role": "reviewer", "accepts": True, "blocking": [], "remediation": [], "advisory": [], "evidence": []}
out = ["== argv --version", "raw codex-cli 0.177.3\\n", "exit 0",
       "== argv login", "raw Logged in using an API key\\n", "exit 0",
       "== argv app-server",
       "expect method=initialize", 'send {"id":{{id}},"result":{"userAgent":"tolvar/0.177.3 (Debian 12.0.0; x86_64) xterm (tolvar; 1.0.40)"}}',
       "expect method=initialized", "expect method=thread/start",
       'send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}'] + turn(json.dumps(plan))
for _ in range(12):
    out += turn("I created src/app.ts with the todo page.", writes)
# The forks: read-only threads of the same app server.
out += ["== method =thread/start", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
        "== method =thread/fork", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
        "== fork DURABLE project facts"] + on_thread(turn("none")[1:]) + ["== fork *"] + on_thread(turn(json.dumps(verdict))[1:])
open(path, "w").write("\n".join(out) + "\n")
PY
}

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
script "$FAKE_DIR/script" 1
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
python3 - "$FAKE_DIR" "$HOME/.tolvar/usage.jsonl" <<'PY' || fail "the usage log's prompt bytes are not what the base was sent"
import glob, json, sys
sent = {"turn_bytes": 0, "fork_bytes": 0}
# A fork is a thread of the session's app server: its turns name its thread.
for log in glob.glob(sys.argv[1] + "/run.*.log"):
    for line in open(log, encoding="utf-8"):
        if not line.startswith("IN "):
            continue
        message = json.loads(line[3:])
        params = message.get("params") or {}
        if message.get("method") == "turn/start":
            kind = "turn_bytes" if params["threadId"] == "th-1" else "fork_bytes"
            sent[kind] += sum(len(item["text"].encode("utf-8")) for item in params["input"])
        elif message.get("method") == "thread/start" and params.get("baseInstructions"):
            # A fresh fork's own instructions, tolvar's text too.
            sent["fork_bytes"] += len(params["baseInstructions"].encode("utf-8"))
rows = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8") if '"kind":"build"' in l]
assert len(rows) == 1, rows
row = rows[0]
assert sent["turn_bytes"] > 0 and sent["fork_bytes"] > 0, sent
assert row["backend"] == "codex", row
assert {k: row[k] for k in sent} == sent, (row, sent)
assert row["single_shot_bytes"] == 0 and row["prompt_bytes"] == sum(sent.values()), (row, sent)
print(row["prompt_bytes"])
PY
"$bin" usage >"$work/usage.out" 2>&1
grep -qF "prompt bytes sent to the base: $(grep -F '"kind":"build"' "$HOME/.tolvar/usage.jsonl" | python3 -c 'import json,sys; print(json.load(sys.stdin)["prompt_bytes"])')" \
  "$work/usage.out" || fail "usage does not show the build's prompt bytes: $(cat "$work/usage.out")"

# --- the same build writing no file: the zero-source stop -------------------------
proj="$work/empty"
new_project "$proj"
export FAKE_DIR="$work/fake2"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" 0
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
script "$FAKE_DIR/script" 1
run "director run on a held workspace" 1 run "another page" --backend codex --project-root "$proj"
has err "Error:"
cmp -s "$work/state.before" "$proj/.tolvar/workflow-state.json" || fail "a refused run changed the workflow state"
kill "$holder" 2>/dev/null
rm -f "$proj/.tolvar/run.lock"

[ "$failures" -eq 0 ] && echo "director run: ok"
exit "$failures"
