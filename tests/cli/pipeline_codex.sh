#!/usr/bin/env bash
# The pipeline commands end to end on a scripted codex (and a scripted
# Claude Code for `continue --backend`): run stops at clarify, continue
# resumes on the recorded base, a failed gate fails the command.
set -u
bin="$1"
source "$(dirname "$0")/lib/pipeline_common.sh"

# --- a scripted codex: run stops at clarify, continue resumes on it ---------------------
# The scripted base writes one real source file and answers every request.
cx="$work/codex"
mkdir -p "$cx"
export TOLVAR_CODEX_BIN="$fake_bin/codex" TOLVAR_CLAUDE_BIN="$fake_bin/claude" OPENAI_API_KEY=test-key \
  ANTHROPIC_API_KEY=test-key FAKE_BASE_RECORD="$work/codex.jsonl"
answer='[{"write":"src/cart.ts","content":"export function total(p: number[]): number {\n  return p.reduce((s, x) => s + x, 0);\n}\n"},{"reply":"Understood: a small shop with a cart."}]'
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":$answer}"
# sent_is_logged NAME FROM: the one build line the last command wrote in the
# usage log holds, as single-shot bytes, exactly the prompts the scripted
# codex's calls from line FROM of its record on were given on standard input.
usage_log="$HOME/.tolvar/usage.jsonl"
record_lines() { if [ -f "$work/codex.jsonl" ]; then wc -l <"$work/codex.jsonl"; else echo 0; fi; }
build_lines() { if [ -f "$usage_log" ]; then grep -c '"kind":"build"' "$usage_log"; else echo 0; fi; }
sent_is_logged() {
  python3 - "$work/codex.jsonl" "$2" "$usage_log" "$3" <<'PY' || fail "$1: the build's line of prompt bytes is not what the base was given"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()[int(sys.argv[2]):]]
sent = sum(len(e["stdin"].encode("utf-8")) for e in events if e.get("event") == "start" and e["argv"][:1] == ["exec"])
rows = [json.loads(l) for l in open(sys.argv[3], encoding="utf-8") if '"kind":"build"' in l][int(sys.argv[4]):]
assert len(rows) == 1, rows
row = rows[0]
assert sent > 0 and row["backend"] == "codex", (row, sent)
assert (row["single_shot_bytes"], row["turn_bytes"], row["fork_bytes"], row["prompt_bytes"]) == (sent, 0, 0, sent), (row, sent)
PY
}
from=$(record_lines) rows=$(build_lines)
run "codex run" 0 run "a small web shop" --backend codex --project-root "$cx"
sent_is_logged "codex run" "$from" "$rows"
# Its session tells the version; no session opened, so the line names none,
# and the version its fallback probed is what the next start names.
has out "Backend Codex CLI ready."
has err "  [continuous] session unavailable (session start: "
has err "); falling back to the single-shot per-phase path."
has err "> Pipeline started: codex"
[ "$(state_field "$cx" active_gate)" = clarify ] || fail "codex run did not stop at clarify"
[ "$(state_field "$cx" backend)" = codex ] || fail "codex run did not record its backend"
calls() { grep -c '"argv": \["exec"' "$work/codex.jsonl"; }
# On a base a failed gate fails the command (status 1) after saying what failed.
for stop in docs_confirm:0 preview_confirm:0 quality:1; do
  before=$(calls) from=$(record_lines) rows=$(build_lines)
  run "codex continue to ${stop%:*}" "${stop#*:}" continue --project-root "$cx"
  sent_is_logged "codex continue to ${stop%:*}" "$from" "$rows"
  has out "Backend Codex CLI ready (codex-cli 0.46.0)."
  has out "runtime: Base CLI worker — Codex CLI (codex)"
  [ "$(calls)" -gt "$before" ] || fail "continue to ${stop%:*} did not call the recorded base"
done
has out "Tolvar — pipeline stopped before delivery (quality gate blocked — see the quality report)."
has out "final phase: quality | active gate: none"
has out "Nothing was delivered. Fix these, then run \`tolvar continue\` to check again and deliver."
has err "Error: \`tolvar continue\` ended with the quality gate not passed ("
grep '"argv": \["exec"' "$work/codex.jsonl" | grep -v "\"cwd\": \"$cx\"" | grep -q . && fail "a base call ran outside the project"
grep -q '"resume"' "$work/codex.jsonl" && fail "a single-shot call resumed an earlier conversation"
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"2.0.0 (Claude Code)\"}],\"*\":$answer}"
run "continue --backend" 1 continue --backend claude-code --project-root "$cx"
has err "[warn] No active gate (phase: quality). Re-running the preview_confirm block to recover from an interruption."
has out "Backend Claude Code CLI ready (2.0.0 (Claude Code))."
has out "runtime: Base CLI worker — Claude Code CLI (claude-code)"
[ "$(state_field "$cx" backend)" = claude-code ] || fail "--backend did not override the recorded base"

# The autonomous tier on the scripted codex: held back by the quality gate, status 1.
cxa="$work/codex-auto"
mkdir -p "$cxa"
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":$answer}"
run "codex run auto" 1 run "a small web shop" --mode auto --backend codex --project-root "$cxa"
has out "Tolvar — pipeline stopped before delivery (quality gate blocked — see the quality report)."
has err "Error: \`tolvar run\` ended with the quality gate not passed ("

# A codex that cannot even start (its runtime missing), on a home that never
# saw it: its session does not open and, before any fallback road calls it,
# it is refused as a start that probed its version refuses it.
broken="$work/codex-broken"
mkdir -p "$broken" "$work/home-broken"
export FAKE_BASE_STEPS='{"*":[{"err":"/usr/bin/env: node: No such file or directory"},{"exit":127}]}'
: >"$work/broken.jsonl"
HOME="$work/home-broken" FAKE_BASE_RECORD="$work/broken.jsonl" \
  run "broken codex run" 1 run "a small web shop" --backend codex --project-root "$broken"
has err "backend \`codex\` is unhealthy: \`$fake_bin/codex\` exited with code 127: /usr/bin/env: node: No such file or directory"
grep -q '"argv": \["exec"' "$work/broken.jsonl" && fail "a fallback road called a base that cannot start"
[ -e "$broken/.tolvar/workflow-state.json" ] && fail "a run was recorded on a base that cannot start"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "pipeline commands on a scripted codex: ok"
