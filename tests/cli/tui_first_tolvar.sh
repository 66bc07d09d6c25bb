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
tui_needs_tmux
work=$(mktemp -d)
socket="tolvar-first-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
tui_home codex
committing_codex first
proj="$work/project"
mkdir -p "$proj"
git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start

tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$proj" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$FAKE_DIR' TOLVAR_CODEX_BIN='$TOLVAR_CODEX_BIN' OPENAI_API_KEY=test-key GIT_CEILING_DIRECTORIES='$work' bash --norc --noprofile"
keys "'$bin'; echo \"exit=\$?\" > '$work/status'" Enter
wait_for "● codex" || { tui_finish tui_first_tolvar; }
type_line "/run a small notes page"
wait_until test -d "$FAKE_DIR/held" || fail "the UI's session never committed"

# The live session's repository as it is now, to the byte.
live=$(sessions_left)
[ -n "$live" ] || fail "no live session of the UI's run"
live_state() { [ -n "$live" ] && (cd "$live" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort); }
before=$(live_state)

"$bin" run "another page" --backend codex --force --project-root "$proj" >"$work/second.out" 2>"$work/second.err" </dev/null
status=$?
[ "$status" -ne 0 ] || fail "a command-line run during the UI's run was not refused"
grep -qF "Another tolvar run is using this workspace" "$work/second.err" ||
  fail "the command-line run did not say why: $(tail -3 "$work/second.err")"
[ "$(live_state)" = "$before" ] || fail "the command-line run touched the live session: $(diff <(echo "$before") <(live_state) | head -5)"

# The UI's run goes on past its held turn; quitting the UI ends its session.
touch "$FAKE_DIR/go"
two_commits() { [ "$(grep -c . "$FAKE_DIR/commits")" -ge 2 ]; }
wait_until two_commits || fail "the held turn's commit is missing"
keys C-d
wait_until test -f "$work/status" || fail "the UI did not quit: $(screen | tail -8)"
repository_whole "after a command-line tolvar" "$proj"
[ -n "${KEEP:-}" ] && screen | tail -20
tui_finish tui_first_tolvar
