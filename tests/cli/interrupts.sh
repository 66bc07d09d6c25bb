#!/usr/bin/env bash
# Ctrl+C, SIGTERM and SIGHUP (a closed terminal) in the middle of a run are
# clean stops: the run says it was stopped, the workspace lock goes at once,
# the base it was waiting on is ended, the floor's placeholders are gone, and
# the next command may resume the workspace. After a kill -9 the next start
# clears the dead run's placeholders, and never a file the user made since.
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

# Whether $1 is left as one of the floor's placeholders: there, and empty.
placeholder_left() { [ -e "$1" ] && [ ! -s "$1" ]; }

# What a project holds that is neither tolvar's own state nor what the run
# made: every path outside .tolvar and output, and the governance files in
# .tolvar, which only the user writes.
user_files() {
  (cd "$1" && find . -mindepth 1 | grep -v -e '^\./\.tolvar$' -e '^\./\.tolvar/' -e '^\./output$' -e '^\./output/' |
    LC_ALL=C sort
   ls -d .tolvar/rules.toml .tolvar/trust.json 2>/dev/null)
}

for signal in INT TERM HUP; do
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
  case $signal in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  [ "$status" -eq "$want" ] || fail "$signal: status $status, want $want"
  has err "Run stopped by an interrupt. The workspace is free again; \`tolvar continue\` resumes from the last phase recorded."
  [ -e "$proj/.tolvar/run.lock" ] && fail "$signal: the run lock outlived the run"
  for made in .tolvarrc .claude/settings.local.json; do
    placeholder_left "$proj/$made" && fail "$signal: the placeholder $made outlived the run"
  done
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

# A kill -9 leaves the floor's placeholders behind; the next start removes
# those of the dead run, and keeps a file the user wrote over one since.
for after in cleared kept; do
  proj="$work/shop-KILL-$after"
  mkdir -p "$proj"
  printf '# shop\n' >"$proj/README.md"
  users=$(user_files "$proj")
  record="$work/record-KILL-$after.jsonl"
  : >"$record"
  export FAKE_BASE_RECORD="$record" \
    FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"sleep":600}]}'
  "$bin" run "a small web shop" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_until grep -q "\"argv\": \[\"exec\"" "$record" || fail "KILL: the base was never asked anything"
  left=() inodes=()  # each placeholder: its inode and change time
  for made in .tolvarrc .claude/settings.local.json; do
    placeholder_left "$proj/$made" && left+=("$made") && inodes+=("$(stat -c "%i %.9Z" "$proj/$made")")
  done
  kill -s KILL "$pid"
  wait "$pid" 2>/dev/null
  wait_until not working_in "$(realpath "$proj")" || fail "KILL: the hung base outlived tolvar"
  if [ "${#left[@]}" -eq 0 ]; then
    echo "KILL: no placeholder was made on this machine's floor; the clean-up after a kill is not checked here"
    break
  fi
  # The user writes a file of their own over the placeholder.
  [ "$after" = kept ] && printf 'user = "mine"\n' >"$proj/${left[0]}"
  export FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"reply":"Understood."}]}'
  "$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  if [ "$after" = kept ]; then
    [ "$(cat "$proj/${left[0]}" 2>/dev/null)" = 'user = "mine"' ] || fail "KILL: the user's ${left[0]} was not kept"
  else
    # The dead run's own placeholder files are gone, and nothing stands in
    # their place: the project holds exactly the user's files.
    for i in "${!left[@]}"; do
      [ "$(stat -c "%i %.9Z" "$proj/${left[$i]}" 2>/dev/null)" = "${inodes[$i]}" ] &&
        fail "KILL: the dead run's placeholder ${left[$i]} was not cleared"
    done
    now=$(user_files "$proj")
    [ "$now" = "$users" ] || fail "KILL: after the continue the project is not the user's: $(diff <(echo "$users") <(echo "$now") | tail -n +2 | tr '\n' ' ')"
    hasnt err "was changed by the base; Tolvar put it back"
    hasnt out "was changed by the base; Tolvar put it back"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "interrupts: ok"
