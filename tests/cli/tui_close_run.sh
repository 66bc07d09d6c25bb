#!/usr/bin/env bash
# Closing the UI while a run is working, in every way it closes (/quit,
# Ctrl+D, a hang-up, a termination; Esc and Ctrl+C stop the run, not the UI): the run is stopped and said to
# be, no process the run started is left, the workspace lock is gone, the
# process leaves without a sanitizer report, and `tolvar continue` takes the
# workspace up again. The UI's run prepares its base as `run` does. The base
# is a scripted codex whose working call opens a fifo nobody writes: it waits
# for as long as the test wants, with a grandchild in its group. Last, Esc Esc
# while that preparation waits on a base that is not logged in and whose
# short call never answers: the run is cancelled at once, nothing left.
set -u
bin="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "python3 missing: skipped"; exit 77; }
here="$(cd "$(dirname "$0")" && pwd)"
fake_codex="$here/../fixtures/host/bin/codex"
work=$(mktemp -d)
socket="$work/tmux"
TUI_SOCKET_FLAG=-S
source "$here/lib/tui_tmux.sh"
fifo="$work/never-written"
mkfifo "$fifo"
# Whatever is still waiting on the fifo is let go at the end, so a failed
# case cannot leave a process behind the test either.
trap 'for s in "$work"/tmux-*; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  (exec 3<>"$fifo") 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_LEGACY_RUN XDG_CONFIG_HOME TMUX TOLVAR_RUN_BUDGET_SECS
tui_sanitizer_logs
failures=0
stopped_note="Run stopped by an interrupt. The workspace is free again; \`tolvar continue\` resumes from the last phase recorded."

# pids_of EVENT RECORD: the pids the fake recorded for its starts ("start")
# or the processes it left running ("grandchild").
pids_of() {
  python3 -c 'import json,sys
for line in open(sys.argv[2]):
    e = json.loads(line)
    if e.get("event") == sys.argv[1] and (sys.argv[1] != "start" or e["argv"][:1] == ["exec"]): print(e["pid"])' "$1" "$2"
}
phase_of() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["phase"])' "$1/.tolvar/workflow-state.json" 2>/dev/null
}
alive() { kill -0 "$1" 2>/dev/null; }
# Whether any process still runs with environment entry $1: what a run
# started carries its case's record path, whichever PID namespace it ran in
# (the pids a base records are its own namespace's under the kernel floor).
runs_with() {
  for e in /proc/[0-9]*/environ; do
    tr '\0' '\n' <"$e" 2>/dev/null | grep -qxF -- "$1" && return 0
  done
  return 1
}
# short_call_runs ENTRY [show]: whether a `codex exec` or the `sleep` it left
# still runs with environment entry ENTRY (with "show": their command lines).
short_call_runs() {
  local e dir line found=1
  for e in /proc/[0-9]*/environ; do
    dir=${e%/environ}
    tr '\0' '\n' <"$e" 2>/dev/null | grep -qxF -- "$1" || continue
    line=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)
    case " $line" in
      *" exec "* | " sleep "*) found=0; [ "${2:-}" = show ] && printf '%s; ' "$line" ;;
    esac
  done
  return $found
}
ui_pid() { cat "$case_dir/pid" 2>/dev/null; }
exited() { [ -e "$case_dir/status" ]; }

# start_ui NAME: a UI on the single-shot road with the scripted codex, in a
# fresh home and project, a run started and its base waiting on the fifo.
start_ui() {
  case_dir="$work/$1"
  local home="$case_dir/home" project="$case_dir/project"
  mkdir -p "$home/.tolvar" "$project"
  printf 'backend = "codex"\nlang = "en"\nmigration_version = 1\n' >"$home/.tolvar/config.toml"
  (cd "$project" && git init -q . && git commit -q --allow-empty -m init)
  record="$case_dir/record.jsonl"
  : >"$record"
  socket="$work/tmux-$1"
  local steps
  steps=$(printf '{"--version":[{"out":"codex-cli 0.46.0"}],"exec":[{"grandchild":true},{"replay":"%s"}]}' "$fifo")
  tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
    "env HOME='$home' TERM=xterm-256color LC_ALL=C.UTF-8 TOLVAR_CONTINUOUS=0 TOLVAR_LEGACY_PIPELINE=1 TOLVAR_CODEX_BIN='$fake_codex' \
      OPENAI_API_KEY=test-key FAKE_BASE_RECORD='$record' FAKE_BASE_STEPS='$steps' \
      sh -c 'echo \$\$ >\"$case_dir/pid\"; exec \"\$0\"' '$bin' 2>'$case_dir/err'; \
      echo \"exit=\$?\" >'$case_dir/status'; sleep 600"
  wait_for "codex" || return 1
  type_line "/run a small notes app"
  wait_until grep -q '"event": "grandchild"' "$record" || { fail "$1: the run never reached its base"; return 1; }
  # The base was made ready on the run's one road, and said so in the words
  # `tolvar run` prints (pipeline_codex.sh).
  wait_for "Backend Codex CLI ready (codex-cli 0.46.0)." || fail "$1: the UI's run did not prepare its base"
  [ -e "$project/.tolvar/run.lock" ] || fail "$1: no run lock while the run works"
}

# close_ui HOW: closes the UI the way named.
close_ui() {
  case $1 in
    quit) type_line "/quit" ;;
    ctrl_d) keys C-d ;;
    hangup) tui_tmux kill-server ;;
    terminate) kill -TERM "$(ui_pid)" ;;
  esac
}

for how in quit ctrl_d hangup terminate; do
  start_ui "$how" || continue
  project="$case_dir/project"
  base_pids=$(pids_of start "$record")
  grandchild_pids=$(pids_of grandchild "$record")
  pid=$(ui_pid)
  close_ui "$how"
  # The pane's shell records the exit; with the pane gone (a hang-up) the
  # process itself is watched.
  if [ "$how" = hangup ]; then
    wait_until not alive "$pid" || fail "$how: the UI did not end"
  else
    wait_until exited || fail "$how: the UI did not end"
    grep -qx "exit=0" "$case_dir/status" || fail "$how: $(cat "$case_dir/status" 2>/dev/null)"
  fi
  wait_until not runs_with "FAKE_BASE_RECORD=$record" || fail "$how: a process the run started outlived the UI"
  [ -n "$base_pids" ] && [ -n "$grandchild_pids" ] || fail "$how: the base's processes were not recorded"
  [ -e "$project/.tolvar/run.lock" ] && fail "$how: the run lock outlived the UI"
  grep -qF -- "$stopped_note" "$case_dir/err" || fail "$how: not told the run was stopped ($(tail -3 "$case_dir/err"))"
  # The next command finds the workspace free and takes the run up again
  # from the phase the stopped run recorded.
  stopped_at=$(phase_of "$project")
  [ -n "$stopped_at" ] || fail "$how: the stopped run recorded no phase"
  (cd "$project" && HOME="$case_dir/home" TOLVAR_CONTINUOUS=0 TOLVAR_LEGACY_PIPELINE=1 TOLVAR_CODEX_BIN="$fake_codex" OPENAI_API_KEY=test-key \
    FAKE_BASE_RECORD="$case_dir/continue.jsonl" \
    FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.46.0"}],"*":[{"reply":"Understood."}]}' \
    "$bin" continue --project-root "$project" >"$case_dir/continue.out" 2>"$case_dir/continue.err" </dev/null) ||
    # The stopped run kept its mode, so continue may go on to the gate, where
    # the offline stand-in's placeholder phases are rightly held back: a
    # judged ending, not a failure to resume.
    grep -qF "stopped before delivery (quality gate blocked" "$case_dir/continue.err" ||
    fail "$how: continue failed ($(tail -3 "$case_dir/continue.err"))"
  grep -qF "Another tolvar run" "$case_dir/continue.err" && fail "$how: continue found the workspace held"
  [ "$(phase_of "$project")" != "$stopped_at" ] ||
    fail "$how: continue did not take the run up again from $stopped_at ($(tail -3 "$case_dir/continue.err"))"
done

# Esc Esc while the base is being made ready: codex is not logged in, so the
# run first asks it one short question, and that call never answers (the
# first-answer bound is an hour: only the cancel can end it in time).
case_dir="$work/preparing"
home="$case_dir/home"
project="$case_dir/project"
mkdir -p "$home/.tolvar" "$home/codex" "$project"
printf 'backend = "codex"\nlang = "en"\nmigration_version = 1\n' >"$home/.tolvar/config.toml"
(cd "$project" && git init -q . && git commit -q --allow-empty -m init)
record="$case_dir/record.jsonl"
: >"$record"
socket="$work/tmux-preparing"
steps=$(printf '{"--version":[{"out":"codex-cli 0.46.0"}],"login":[{"err":"Not logged in"},{"exit":1}],"exec":[{"grandchild":true},{"replay":"%s"}]}' "$fifo")
tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
  "env -u OPENAI_API_KEY HOME='$home' CODEX_HOME='$home/codex' TERM=xterm-256color LC_ALL=C.UTF-8 TOLVAR_CONTINUOUS=0 \
    TOLVAR_LEGACY_PIPELINE=1 TOLVAR_CODEX_BIN='$fake_codex' TOLVAR_FIRST_ANSWER_SECS=3600 \
    FAKE_BASE_RECORD='$record' FAKE_BASE_STEPS='$steps' \
    sh -c 'echo \$\$ >\"$case_dir/pid\"; exec \"\$0\"' '$bin' 2>'$case_dir/err'; \
    echo \"exit=\$?\" >'$case_dir/status'; sleep 600"
if wait_for "codex"; then
  type_line "/run a small notes app"
  if wait_until grep -q '"event": "grandchild"' "$record"; then
    keys Escape
    sleep 0.1
    keys Escape
    wait_for "[cancelled] The current run is stopped" || fail "preparing: the cancel was not told"
    # The UI's own chat session may run on the same fake: only the short
    # call (`codex exec`) and the grandchild it left count.
    wait_until not short_call_runs "FAKE_BASE_RECORD=$record" ||
      fail "preparing: the short call outlived the cancel ($(short_call_runs "FAKE_BASE_RECORD=$record" show))"
    screen | grep -qF "Backend Codex CLI ready" && fail "preparing: a cancelled preparation said the base was ready"
    [ -e "$project/.tolvar/workflow-state.json" ] && fail "preparing: the cancelled block wrote a state"
    [ -e "$project/.tolvar/run.lock" ] && fail "preparing: the cancelled block left a run lock"
    type_line "/quit"
    wait_until exited || fail "preparing: the UI did not end"
  else
    fail "preparing: the short call never started ($(tail -3 "$record"))"
  fi
fi

tui_finish tui_close_run
