#!/usr/bin/env bash
# The pipeline commands end to end: run, continue, revise, redo, quick and
# deploy, offline and on a scripted codex, with their texts, exit statuses
# and what they leave on disk.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fake_bin="$here/../fixtures/host/bin"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS ARGS...: runs the program with no input; checks the status.
run() {
  local name=$1 want=$2
  shift 2
  "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(tail -5 "$work/err"))"
}
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }
hasnt() { grep -qF -- "$2" "$work/$1" && fail "unexpected in $1: $2"; }
state_field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1/.tolvar/workflow-state.json" "$2"; }
audit_count() { grep -c "\"tool\":\"$2\"" "$1/.tolvar/audit/tool-calls.jsonl" 2>/dev/null || true; }

# next_steps_work NAME FILE DIR: every `tolvar ...` command the last output
# (out or err) advises, typed as printed in DIR, succeeds. Commands with a
# <placeholder> for the user to fill in are checked for being no usage error.
next_steps_work() {
  local name=$1 file=$2 dir=$3 line status seen=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    seen=1
    (cd "$dir" && eval "\"\$bin\" ${line#tolvar }" </dev/null >"$work/step.out" 2>"$work/step.err")
    status=$?
    case "$line" in
      *"<"*) [ "$status" -ne 2 ] || fail "$name: advised \`$line\` is a usage error: $(head -3 "$work/step.err")" ;;
      *) [ "$status" -eq 0 ] || fail "$name: advised \`$line\` exited $status: $(tail -3 "$work/step.err")" ;;
    esac
  done < <(grep -oE '`tolvar [^`]*`' "$work/$file" | tr -d '`' | grep -v '^tolvar run ' | sort -u)
  [ "$seen" -eq 1 ] || fail "$name: no next step found to try"
}

# --- offline: guarded run stops at clarify, continue carries it to delivery ----
proj="$work/shop"
mkdir -p "$proj"
run "run blank" 1 run "   " --project-root "$proj"
has err "Error: empty requirement — describe what to build, e.g."
[ -z "$(ls -A "$proj")" ] || fail "a blank requirement touched the project"

run "run guarded" 0 run "a small web shop" --project-root "$proj"
has err "> Pipeline started: shop"
has err "[gate]  Gate: clarify — run \`tolvar continue\` to proceed."
has out "Tolvar — pipeline paused."
# Offline the clarify step asks nothing: the report says so and how to go on.
has out "There are no clarifying questions to answer this time. Go on with:"
[ "$(state_field "$proj" active_gate)" = clarify ] || fail "run did not stop at clarify"

run "continue 1" 0 continue --project-root "$proj"
has out "final phase: docs_confirm | active gate: docs_confirm"
run "continue 2" 0 continue --project-root "$proj"
has out "final phase: preview_confirm | active gate: preview_confirm"
# Offline the templates write no source code: delivery goes on, but the run's
# last lines say the gate did not pass, what failed and what to run next.
run "continue 3" 0 continue --project-root "$proj"
has out "Tolvar — pipeline finished — quality gate NOT passed."
has out "Quality gate NOT passed ("
has out "  · Real source code present"
has out "Fix these, then run \`tolvar redo quality\` to check again."
hasnt out "Delivery complete."
tail -n 1 "$work/out" | grep -qF "Fix these, then run" || fail "continue 3 does not end with the next step"
[ "$(audit_count "$proj" tolvar/cli.continue)" -eq 3 ] || fail "continue did not audit each approval once"
run "continue done" 1 continue --project-root "$proj"
has err "pipeline already complete (phase: delivery)"
cp "$work/err" "$work/complete.err"
next_steps_work "continue done" complete.err "$proj"
# A phase re-run on a finished pipeline points at what can follow it, and
# `continue` there is not advised (it would fail: nothing to continue).
run "redo docs when complete" 0 redo docs --project-root "$proj"
hasnt out "run \`tolvar continue\`"
cp "$work/out" "$work/redo.out"
next_steps_work "redo docs" redo.out "$proj"

# --- a second run while the workspace is held leaves the state alone ------------
cp "$proj/.tolvar/workflow-state.json" "$work/state.before"
sleep 300 &
holder=$!
printf 'pid=%s host=%s ts=%s boot=%s\n' "$holder" "$HOSTNAME" "$(date +%s)" "$(cat /proc/sys/kernel/random/boot_id 2>/dev/null)" \
  >"$proj/.tolvar/run.lock"
run "run busy" 1 run "another requirement" --project-root "$proj"
has err "run.lock"
cmp -s "$proj/.tolvar/workflow-state.json" "$work/state.before" || fail "a refused run changed workflow-state.json"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
rm -f "$proj/.tolvar/run.lock"

# --- offline auto: one command to delivery ------------------------------------------
auto="$work/auto"
mkdir -p "$auto"
run "run auto" 0 run "a todo list app" --mode auto --project-root "$auto"
has out "Tolvar — pipeline finished — quality gate NOT passed."
[ "$(state_field "$auto" phase)" = delivery ] || fail "run --mode auto did not reach delivery"

# --- revise and redo at a gate --------------------------------------------------------
rev="$work/rev"
mkdir -p "$rev"
run "run rev" 0 run "a blog" --mode auto --project-root "$rev"
python3 - "$rev/.tolvar/workflow-state.json" <<'PY'
import json, sys
p = sys.argv[1]
s = json.load(open(p))
s.update(phase="docs_confirm", active_gate="docs_confirm", note="")
json.dump(s, open(p, "w"))
PY
run "revise cancel" 1 revise "取消" --project-root "$rev"
has err "Error: user cancelled the pipeline"
run "revise" 0 revise "add tags" --project-root "$rev"
has out "Revising at gate \`docs_confirm\` — regenerating artifacts with your feedback…"
grep -q '"reason":"add tags"' "$rev/.tolvar/audit/tool-calls.jsonl" || fail "revise left no audit row"
grep -qF '## Revision request' "$rev/.tolvar/workflow-state.json" || fail "the revision did not reach the requirement"
run "redo" 0 redo docs --project-root "$rev"
has out "Tolvar — re-ran the \`docs\` phase."
run "redo unknown" 1 redo deploy --project-root "$rev"
has err "unknown phase \`deploy\`. Valid phases: research, docs, docs_confirm"

# --- quick, and continue after it ----------------------------------------------------
q="$work/quick"
mkdir -p "$q"
run "quick" 0 quick "改个文案" --project-root "$q"
has out "Tolvar — lightweight task complete (spec -> implement -> quality, no gates)."
has out "runtime: Offline deterministic templates · lightweight track"
run "continue after quick" 1 continue --project-root "$q"
has err "pipeline already complete (phase: quality)"

# --- deploy: declined and --yes both leave their audit rows ---------------------------
dep="$work/dep"
mkdir -p "$dep"
run "deploy no target" 0 deploy --project-root "$dep"
[ -e "$dep/.tolvar" ] && fail "deploy without --run wrote something"
run "deploy declined" 0 deploy --run --command "echo ship" --project-root "$dep"
has out "Deploy cancelled."
grep -q '"decision":"block".*"clause":"QK-FLOW-008"' "$dep/.tolvar/audit/tool-calls.jsonl" || fail "declined deploy not audited"
run "deploy yes" 0 deploy --run --yes --command "echo ship" --project-root "$dep"
grep -q '"decision":"audit".*"reason":"running irreversible deploy command: echo ship"' "$dep/.tolvar/audit/tool-calls.jsonl" ||
  fail "deploy --yes not audited"
[ -f "$dep/.tolvar/audit/deploy-proof.json" ] || fail "deploy --yes wrote no proof"
grep -q '"kind": "deployed"' "$dep/.tolvar/audit/deploy-proof.json" || fail "echo ship not recorded as deployed"

# --- deploy: a detected fly.toml runs the (fake) flyctl and records its address ---------
fly="$work/fly"
mkdir -p "$fly" "$work/flybin"
: > "$fly/fly.toml"
printf '#!/bin/sh\necho "deployed to https://shop.fly.dev"\n' > "$work/flybin/flyctl"
chmod 755 "$work/flybin/flyctl"
PATH="$work/flybin:$PATH" run "deploy fly" 0 deploy --run --yes --project-root "$fly"
has out "[deploy] Detected deploy target: Fly.io"
has out "https://shop.fly.dev"
grep -q '"url": "https://shop.fly.dev"' "$fly/.tolvar/audit/deploy-proof.json" || fail "fly deploy proof lacks its url"

# --- a scripted codex: run stops at clarify, continue resumes on it ---------------------
# The scripted base writes one real source file and answers every request.
cx="$work/codex"
mkdir -p "$cx"
export TOLVAR_CODEX_BIN="$fake_bin/codex" TOLVAR_CLAUDE_BIN="$fake_bin/claude" OPENAI_API_KEY=test-key \
  ANTHROPIC_API_KEY=test-key FAKE_BASE_RECORD="$work/codex.jsonl"
answer='[{"write":"src/cart.ts","content":"export function total(p: number[]): number {\n  return p.reduce((s, x) => s + x, 0);\n}\n"},{"reply":"Understood: a small shop with a cart."}]'
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":$answer}"
run "codex run" 0 run "a small web shop" --backend codex --project-root "$cx"
has out "Backend Codex CLI ready (codex-cli 0.46.0)."
has err "  [continuous] session unavailable (session start: "
has err "); falling back to the single-shot per-phase path."
has err "> Pipeline started: codex"
[ "$(state_field "$cx" active_gate)" = clarify ] || fail "codex run did not stop at clarify"
[ "$(state_field "$cx" backend)" = codex ] || fail "codex run did not record its backend"
calls() { grep -c '"argv": \["exec"' "$work/codex.jsonl"; }
# On a base a failed gate fails the command (status 1) after saying what failed.
for stop in docs_confirm:0 preview_confirm:0 quality:1; do
  before=$(calls)
  run "codex continue to ${stop%:*}" "${stop#*:}" continue --project-root "$cx"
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

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "pipeline commands: ok"
