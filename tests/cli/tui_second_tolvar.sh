#!/usr/bin/env bash
# A second tolvar in a project whose run has a committing session going:
# `tolvar run --force` on the command line and the full-screen UI (tmux)
# started there. Each is refused with the run lock's words and touches
# nothing of the live session's repository. Once the first run ends, every
# commit its base made is on a ref of the user's repository, which is whole
# (fsck clean; the user's commit and prune work) with no session left.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/tui_tmux.sh"
source "$here/lib/committing_codex.sh"
committing_ui_project second
first=
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; tmux -L "$socket" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

"$bin" run "a small notes page" --backend codex --project-root "$proj" >"$work/first.out" 2>"$work/first.err" </dev/null &
first=$!
wait_until test -d "$FAKE_DIR/held" || fail "the first run's session never committed"

hold_live_session "the first run"
# A second run on the command line, with --force.
refused_run "the first run"

# The UI in the same project: its run is refused the same way.
tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$proj" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$FAKE_DIR' TOLVAR_CODEX_BIN='$TOLVAR_CODEX_BIN' OPENAI_API_KEY=test-key GIT_CEILING_DIRECTORIES='$work' bash --norc --noprofile"
keys "'$bin'; echo \"exit=\$?\" > '$work/status'" Enter
if wait_for "● codex"; then
  type_line "/run another page"
  wait_for "Another tolvar run is using this workspace"
  keys C-d
  wait_until test -f "$work/status" || fail "the UI did not quit"
fi
[ "$(live_state)" = "$before" ] || fail "the UI touched the live session: $(diff <(echo "$before") <(live_state) | head -5)"

# The first run goes on to its end.
touch "$FAKE_DIR/go"
wait "$first"
first=
[ "$(grep -c . "$FAKE_DIR/commits")" -ge 2 ] || fail "the held turn's commit is missing: $(cat "$FAKE_DIR/commits")"
repository_whole "after a second tolvar" "$proj"
[ -n "${KEEP:-}" ] && { tail -20 "$work/first.err"; screen | tail -20; }
tui_finish tui_second_tolvar
