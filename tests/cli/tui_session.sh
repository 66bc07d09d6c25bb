#!/usr/bin/env bash
# The full-screen UI under a real terminal (tmux, 120×40): offline, a git
# project that keeps its gates for the user. A frame at once; `/run` starts
# the pipeline and stops at its gates, each passed with `c`, up to its
# ending (a gate the templates cannot pass, told as such); Ctrl+D quits and gives the terminal back with the
# conversation in the scroll-back. Then a dumb terminal is refused, and Esc
# Esc stops a run that waits on a silent base.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-tui-$$"
source "$here/lib/tui_tmux.sh"
source "$here/lib/codex_server.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; tmux -L "$socket-2" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# Under the sanitizers a report goes to a file (the UI owns the terminal, and
# a crash would take the pane with it); any report fails the test.
tui_home offline
mkdir -p "$work/project"
cd "$work/project" || exit 1
git init -q . && printf '[pipeline]\nauto_approve_gates = false\n' >.tolvarrc && git add . && git commit -qm init
failures=0

screen() { tmux -L "$socket" capture-pane -p -t ui -S -200; }

tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 bash --norc --noprofile"
keys "stty -g > '$work/before'; '$bin'; echo \"exit=\$?\" > '$work/status'; stty -g > '$work/after'" Enter
wait_for "● offline" || { echo "$failures failure(s)"; exit 1; }
type_line "/run build a todo list app"
wait_for "Pipeline started"
wait_for "[gate] clarify"
type_line "c"
# The status row names the gate a run waits at (the preflight plan names
# both gates as its outline).
wait_for "· [gate] docs_confirm"
for doc in prd architecture uiux; do
  screen | grep -qE "output/project-$doc.md \([0-9]+ lines \[warn\] SCAFFOLD\)" || fail "docs_confirm card lacks $doc"
done
type_line "c"
wait_for "· [gate] preview_confirm" $((2 * wait_secs))
type_line "c"
# The offline templates write no code, so the gate does not pass: the title
# row and the closing lines say so, the same lines the command line prints,
# and no banner calls the product ready.
wait_for "· [fail] gate not passed" $((3 * wait_secs))
screen | grep -qF "Quality gate NOT passed (" || fail "no closing lines of the failed gate"
screen | grep -qF "your product is ready" && fail "the ready banner showed over a failed gate"
screen | grep -qF "[ok] delivered" && fail "the title row said delivered over a failed gate"
keys C-d
wait_until test -f "$work/after"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "status: $(cat "$work/status" 2>/dev/null)"
cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") vs $(cat "$work/after")"
screen | grep -qF "Tolvar: Pipeline started" || fail "scroll-back lacks the conversation"

# A dumb terminal is refused.
TERM=dumb script -qec "'$bin'" /dev/null >"$work/dumb" 2>&1 </dev/null
grep -qF "TUI session failed" "$work/dumb" || fail "dumb: $(cat "$work/dumb")"
grep -qF "failed to set up terminal" "$work/dumb" || fail "dumb cause: $(cat "$work/dumb")"

# Esc Esc while the run waits on a base that never answers: "stopping…",
# then the run is cancelled (without the cancel the run would wait on the
# silent base far longer than any wait below), leaving no run lock and no
# base process behind.
fake_dir="$work/fake"
mkdir -p "$fake_dir" "$work/silent"
codex_server_script "$fake_dir/script"
tui_backend codex
(cd "$work/silent" && git init -q . && git commit -q --allow-empty -m init)
# The fake under this test's own name, so its processes are told from others'.
fake=$(codex_server_bin "$work/fakebin" silent)
# A server of its own: one being killed may still hold the first socket, and a
# client reaching it then fails with "server exited unexpectedly".
tmux -L "$socket" kill-server >/dev/null 2>&1
socket="$socket-2"
tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$work/silent" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$fake_dir' TOLVAR_CODEX_BIN='$fake' OPENAI_API_KEY=test-key TOLVAR_LEGACY_PIPELINE=1 '$bin'"
wait_for "● codex"
type_line "/run build a todo list app"
wait_for "phase research"
# Two presses a moment apart, as a hand gives them; they may as well arrive
# together, the second only has to come within three seconds of the first.
keys Escape
sleep 0.1
keys Escape
wait_for "stopping"
wait_for "[cancelled] The current run is stopped"
# The run lets go of its lock as it ends; give a loaded machine a moment
# before calling it left behind.
wait_until not test -e "$work/silent/.tolvar/run.lock"
[ -e "$work/silent/.tolvar/run.lock" ] && fail "the run lock was left behind"
keys C-d
wait_until ui_gone
# Neither the run's base nor the preloaded chat session outlives the UI.
wait_until not pgrep -f "silent-codex.py app-server" >/dev/null 2>&1
pgrep -f "silent-codex.py app-server" >/dev/null 2>&1 && fail "a base process was left behind"

tui_finish tui_session
