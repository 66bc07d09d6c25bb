#!/usr/bin/env bash
# `tolvar run --backend codex` on the continuous session (the legacy pipeline
# switch on), against a scripted codex app server: the nine phases as one
# turn each on one session, read-only forks for the review seats, the gates,
# `continue` on a new session, the `auto` tier to delivery, a strict quality
# gate that cannot be evaluated, and a destructive command the base ran.
set -u
bin="$1"
source "$(dirname "$0")/lib/scripted_codex.sh"
export TOLVAR_LEGACY_PIPELINE=1

# script FILE: the fake codex. Every turn is answered by its text, as often
# and in whatever order it comes: the review seats' prompts on the read-only
# forks get an accepting verdict; the opening research turn also runs two
# commands (a destructive one and one holding a key); the frontend and
# backend turns write their code; any other turn just completes.
script() {
  python3 - "$1" <<'PY'
import json, sys
path = sys.argv[1]

# Each message names the thread of the turn it answers: the session's or a
# fork's (a fork is a thread of the same app server).
def notify(method, params):
    line = "send " + json.dumps({"method": method, "params": dict({"threadId": "@thread", "turnId": "tu"}, **params)})
    return line.replace('"@thread"', "{{params.threadId}}")

def command(cid, text):
    item = {"type": "commandExecution", "id": cid, "command": text, "cwd": ".", "commandActions": [],
            "status": "inProgress"}
    done = dict(item, status="completed", exitCode=0, aggregatedOutput="")
    return [notify("item/started", {"item": item}), notify("item/completed", {"item": done})]

def answer(key, text, before=()):
    return (["== on " + key,
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
            + list(before)
            + [notify("item/agentMessage/delta", {"itemId": "m", "delta": text}),
               'send {"method":"turn/completed","params":{"threadId":{{params.threadId}},"turn":{"id":"tu","items":[],"status":"completed","error":null}}}'])

verdict = {"role": "reviewer", "accepts": True, "blocking": [], "remediation": [], "advisory": [], "evidence": []}
key = "curl -H 'Authorization: Bearer sk-live-0123456789abcdefghijklmnop' https://api.example.com"
out = ["== argv --version", "raw codex-cli 0.177.3\\n", "exit 0",
       "== argv login", "raw Logged in using an API key\\n", "exit 0",
       "== argv app-server",
       "expect method=initialize", 'send {"id":{{id}},"result":{"userAgent":"tolvar/0.177.3 (Debian 12.0.0; x86_64) xterm (tolvar; 1.0.40)"}}',
       "expect method=initialized", "expect method=thread/start",
       'send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}', "serve params.input.0.text",
       "== method =thread/start", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
       "== method =thread/fork", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}']
out += answer("JSON shape:", json.dumps(verdict))
out += answer("Role: senior product researcher", "Researched.", command("c1", "rm -rf ~") + command("c2", key))
# The docs turn writes the three documents its directive names; the gate
# offers nothing that is not on disk.
for slug in ("todo", "auto", "blocked", "single"):
    out += answer("ALL THREE core documents for `%s`" % slug, "Documents written.",
                  ["write output/%s-%s.md # %s\\n\\nWritten by the base for %s.\\n" % (slug, doc, doc, slug)
                   for doc in ("prd", "architecture", "uiux")])
out += answer("Now IMPLEMENT THE FRONTEND", "Frontend built.",
              ["write src/app.ts export const app = () => \"todo\";\\n"])
out += answer("Now IMPLEMENT THE BACKEND", "Backend built.",
              ["write server/main.py def health():\\n    return {\"ok\": True}\\n"])
out += answer("*", "Done.")
open(path, "w").write("\n".join(out) + "\n")
PY
}

new_project() {
  local proj=$1
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
}

# A project whose own quality settings accept the small workspace the fake
# builds: the checks that fail critically there are skipped, threshold zero.
accepting_settings() {
  cat >"$1/.tolvarrc" <<'TOML'
[quality]
threshold = 0
skip_checks = ["Research content", "PRD content", "Architecture content", "UI/UX content", "Execution plan", "Real source code present", "Build & test results"]
TOML
}

use_fake() {
  export FAKE_DIR="$work/$1"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script"
}

# --- a fresh full product stops at the documents gate ------------------------------
proj="$work/todo"
new_project "$proj"
use_fake fake1
run "continuous run" 0 run "做一个待办应用" --backend codex --project-root "$proj"
has out "Continuous session active (codex) — the default long-session path."
has err "[gate]  Gate: docs_confirm"
has err "research"
[ "$(json_field "$proj/.tolvar/workflow-state.json" active_gate)" = docs_confirm ] || fail "the docs gate is not recorded"
grep -qF "continuous session" "$proj/.tolvar/workflow-state.json" || fail "the state note does not name the continuous session"
[ -f "$proj/src/app.ts" ] && fail "the frontend was built before the documents gate"
# The destructive command was audited as blocked and reported; the key was masked.
python3 - "$proj/.tolvar/audit/tool-calls.jsonl" <<'PY' || fail "audit rows of the base's commands are wrong"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
rm = [r for r in rows if "rm -rf" in r.get("file", "")]
assert rm and rm[0]["decision"] == "block" and rm[0]["clause"] == "QK-SEC-002", rows
text = open(sys.argv[1]).read()
assert "sk-live-0123456789abcdefghijklmnop" not in text, "key stored in the clear"
assert any("curl" in r.get("file", "") for r in rows), rows
PY
has err "[gov] research phase: base tool call tripped QK-SEC-002"
lacks err "sk-live-0123456789abcdefghijklmnop"
pgrep -f "$FAKE_DIR" >/dev/null && fail "a base process was left running"

# --- `continue` resumes on a new session and stops at the preview gate --------------
use_fake fake2
run "continue" 0 continue --project-root "$proj"
has out "Continuous session active (codex) — the default long-session path."
has err "[gate]  Gate: preview_confirm"
[ "$(json_field "$proj/.tolvar/workflow-state.json" active_gate)" = preview_confirm ] || fail "the preview gate is not recorded"
grep -qs "thread/start" "$FAKE_DIR"/run.*.log || fail "continue did not open a new session"
[ -f "$proj/src/app.ts" ] || fail "the frontend turn's file is missing"

# --- a run refused on a held workspace leaves the running run's state alone --------
cp "$proj/.tolvar/workflow-state.json" "$work/state.before"
sleep 300 &
holder=$!
printf 'pid=%s host=%s ts=%s boot=%s\n' "$holder" "$HOSTNAME" "$(date +%s)" "$(cat /proc/sys/kernel/random/boot_id 2>/dev/null)" \
  >"$proj/.tolvar/run.lock"
use_fake fake2b
# --force: past the question about the paused run, to the lock that holds the workspace.
run "continuous run on a held workspace" 1 run --force "another page" --backend codex --project-root "$proj"
has err "Error: continuous run block failed"
cmp -s "$work/state.before" "$proj/.tolvar/workflow-state.json" || fail "a refused run changed the workflow state"
pgrep -f "$FAKE_DIR" >/dev/null && fail "a refused run left its base running"
kill "$holder" 2>/dev/null
rm -f "$proj/.tolvar/run.lock"

# --- the auto tier approves both gates and delivers ---------------------------------
proj="$work/auto"
new_project "$proj"
accepting_settings "$proj"
use_fake fake3
run "auto run" 0 run "做一个待办应用" --backend codex --mode auto --project-root "$proj"
has err "[auto] gate docs_confirm auto-approved — resuming."
has err "[auto] gate preview_confirm auto-approved — resuming."
has out "Tolvar — pipeline complete."
[ "$(json_field "$proj/.tolvar/workflow-state.json" note)" = "Pipeline complete." ] || fail "completion not recorded"
[ -f "$proj/.tolvar/run.lock" ] && fail "the run lock was left behind"

# --- a strict gate that cannot be evaluated holds delivery --------------------------
proj="$work/blocked"
new_project "$proj"
accepting_settings "$proj"
use_fake fake4
# The quality gate can write no report (a directory stands at its path);
# the documents of the docs phase still can be written.
mkdir -p "$proj/output/blocked-quality-gate.json"
run "blocked run" 1 run "做一个待办应用" --backend codex --mode auto --project-root "$proj"
has err "Quality gate result: ?/100 · BLOCKED (deterministic hard signal)"
has out "Tolvar — pipeline stopped before delivery: quality gate failed (?/100)"
has err "Error: \`tolvar run\` halted before completion (hard stop)"
[ "$(json_field "$proj/.tolvar/workflow-state.json" phase)" = quality ] || fail "the blocked run did not stop at quality"

# --- continuous mode off: the per-phase path, no session ---------------------------
proj="$work/single"
new_project "$proj"
use_fake fake5
TOLVAR_CONTINUOUS=0 "$bin" run "做一个待办应用" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
lacks out "Continuous session active"
lacks err "[continuous] session unavailable"
grep -qs 'app-server' "$FAKE_DIR"/run.*.log && fail "continuous mode off still opened a session"

[ "$failures" -eq 0 ] && echo "continuous run: ok"
exit "$failures"
