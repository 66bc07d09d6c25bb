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
tui_needs_tmux
work=$(mktemp -d)
socket="tolvar-second-$$"
first=
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; tmux -L "$socket" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
tui_home codex
committing_codex second
proj="$work/project"
mkdir -p "$proj"
git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start

"$bin" run "a small notes page" --backend codex --project-root "$proj" >"$work/first.out" 2>"$work/first.err" </dev/null &
first=$!
wait_until test -d "$FAKE_DIR/held" || fail "the first run's session never committed"

# The live session's repository as it is now, to the byte.
live=$(sessions_left)
[ -n "$live" ] || fail "no live session of the first run"
live_state() { [ -n "$live" ] && (cd "$live" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort); }
before=$(live_state)

# A second run on the command line, with --force.
"$bin" run "another page" --backend codex --force --project-root "$proj" >"$work/second.out" 2>"$work/second.err" </dev/null
status=$?
[ "$status" -ne 0 ] || fail "a second run during the first one was not refused"
grep -qF "Another tolvar run is using this workspace" "$work/second.err" ||
  fail "the second run did not say why: $(tail -3 "$work/second.err")"
[ "$(live_state)" = "$before" ] || fail "the second run touched the live session: $(diff <(echo "$before") <(live_state) | head -5)"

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
