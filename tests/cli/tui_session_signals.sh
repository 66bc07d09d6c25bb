#!/usr/bin/env bash
# An interrupt, a termination and a hang-up sent to the full-screen UI
# (tmux) while its run's committing session holds a turn: the UI closes
# through its own wind-down (not ended at once by the signal, nor left
# waiting on a stop it does not watch), its base is stopped, and right
# after the exit every commit the base made is on a ref of the user's
# repository, no session folder is left and the repository is whole.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/tui_tmux.sh"
source "$here/lib/committing_codex.sh"
tui_needs_tmux
work=$(mktemp -d)
socket="tolvar-ui-signals-$$"
failures=0
tui_home codex
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The UI's own process: the pane's shell runs it in the foreground.
ui_pid() { pgrep -P "$(tui_tmux display-message -p -t ui '#{pane_pid}')" 2>/dev/null | head -1; }

for signal in INT TERM HUP; do
  committing_codex "$signal"
  proj="$work/project-$signal"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
  status_file="$work/status-$signal"
  tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$proj" \
    "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$FAKE_DIR' TOLVAR_CODEX_BIN='$TOLVAR_CODEX_BIN' OPENAI_API_KEY=test-key GIT_CEILING_DIRECTORIES='$work' bash --norc --noprofile"
  keys "'$bin'; echo \"exit=\$?\" > '$status_file'" Enter
  wait_for "● codex" || break
  type_line "/run a small notes page"
  wait_until test -d "$FAKE_DIR/held" || { fail "$signal: the UI's session never committed"; break; }
  pid=$(ui_pid)
  [ -n "$pid" ] || { fail "$signal: no UI process"; break; }
  # The held turn is never let go: only the signal ends it.
  kill -s "$signal" "$pid"
  wait_until test -f "$status_file" || fail "$signal: the UI did not close: $(screen | tail -8)"
  grep -qx "exit=0" "$status_file" 2>/dev/null || fail "$signal: the UI did not close by its own wind-down: $(cat "$status_file" 2>/dev/null)"
  repository_whole "$signal to the UI" "$proj"
  tui_tmux kill-session -t ui >/dev/null 2>&1
done
tui_finish tui_session_signals
