#!/usr/bin/env bash
# The pipeline commands end to end, offline: run, continue, revise, redo,
# quick and deploy, with their texts, exit statuses and what they leave on
# disk (pipeline_codex.sh drives the same commands on a scripted codex).
set -u
bin="$1"
source "$(dirname "$0")/lib/pipeline_common.sh"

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
has out "what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, check it with \`tolvar doctor\`, then run again."
hasnt out "Delivery complete."
tail -n 1 "$work/out" | grep -qF "check it with \`tolvar doctor\`, then run again." || fail "continue 3 does not end with the next step"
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
run "redo unknown" 2 redo deploy --project-root "$rev"
has err "unknown phase \`deploy\`. Valid phases: research, docs, docs_confirm"

# --- quick, and continue after it ----------------------------------------------------
q="$work/quick"
mkdir -p "$q"
run "quick" 0 quick "改个文案" --project-root "$q"
# The offline templates write no code: the light task's gate does not pass, and it says so.
has out "Tolvar — pipeline finished — quality gate NOT passed."
grep -qF "lightweight task complete" "$work/out" && fail "a light task over a failed gate called complete"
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

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "pipeline commands offline: ok"
