#!/usr/bin/env bash
# The inverse of tui_second_tolvar: the full-screen UI (tmux) has a run with
# a committing session going, and `tolvar run --force` on the command line
# is started in the same project. It is refused with the run lock's words
# and touches nothing of the live session's repository; once the UI's run
# is over, every commit its base made is on a ref of the user's repository,
# which is whole, with no session left.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/tui_tmux.sh"
source "$here/lib/committing_codex.sh"
committing_ui_project first
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$proj" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$FAKE_DIR' TOLVAR_CODEX_BIN='$TOLVAR_CODEX_BIN' OPENAI_API_KEY=test-key GIT_CEILING_DIRECTORIES='$work' bash --norc --noprofile"
keys "'$bin'; echo \"exit=\$?\" > '$work/status'" Enter
wait_for "● codex" || { tui_finish tui_first_tolvar; }
type_line "/run a small notes page"
wait_until test -d "$FAKE_DIR/held" || fail "the UI's session never committed"

hold_live_session "the UI's run"
refused_run "the UI's run"

# The UI's run goes on past its held turn; quitting the UI ends its session.
touch "$FAKE_DIR/go"
two_commits() { [ "$(grep -c . "$FAKE_DIR/commits")" -ge 2 ]; }
wait_until two_commits || fail "the held turn's commit is missing"
keys C-d
wait_until test -f "$work/status" || fail "the UI did not quit: $(screen | tail -8)"
repository_whole "after a command-line tolvar" "$proj"
[ -n "${KEEP:-}" ] && screen | tail -20
tui_finish tui_first_tolvar
