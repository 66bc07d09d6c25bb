#!/usr/bin/env bash
# Ctrl+C and SIGTERM in the middle of a run are clean stops: the run says it
# was stopped, the workspace lock goes at once, the base it was waiting on is
# ended, and the next command may resume the workspace.
set -u
bin="$1"
source "$(dirname "$0")/lib/pipeline_common.sh"
source "$(dirname "$0")/lib/wait.sh"

export TOLVAR_CODEX_BIN="$fake_bin/codex" OPENAI_API_KEY=test-key
# Job control, so the run started in the background keeps the default
# SIGINT (a script's background jobs ignore it otherwise) in a group of its own.
set -m

# Whether any process works in folder $1.
working_in() {
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/cwd" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}

for signal in INT TERM; do
  proj="$work/shop-$signal"
  mkdir -p "$proj"
  record="$work/record-$signal.jsonl"
  : >"$record"
  # The base answers its version, then hangs on the first real request.
  export FAKE_BASE_RECORD="$record" \
    FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"sleep":600}]}'
  "$bin" run "a small web shop" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_until grep -q "\"argv\": \[\"exec\"" "$record" || fail "$signal: the base was never asked anything"
  [ -e "$proj/.tolvar/run.lock" ] || fail "$signal: no run lock while the run is going"
  base=$(python3 -c 'import json,sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") == "start" and e["argv"][:1] == ["exec"]: print(e["pid"])' "$record" | tail -1)
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  case $signal in INT) want=130 ;; TERM) want=143 ;; esac
  [ "$status" -eq "$want" ] || fail "$signal: status $status, want $want"
  has err "Run stopped by an interrupt. The workspace is free again; \`tolvar continue\` resumes from the last phase recorded."
  [ -e "$proj/.tolvar/run.lock" ] && fail "$signal: the run lock outlived the run"
  if [ -n "$base" ]; then
    # The base ran in a PID namespace of its own where the kernel offers
    # one: the pid it recorded is that namespace's, so it is looked for by
    # the folder it worked in.
    wait_until not working_in "$(realpath "$proj")" || fail "$signal: the hung base outlived the run"
  else
    fail "$signal: the base's start was not recorded"
  fi
  # The next command finds the workspace free (no "Another tolvar run").
  export FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"reply":"Understood."}]}'
  "$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  hasnt err "Another tolvar run is using this workspace"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "interrupts: ok"
