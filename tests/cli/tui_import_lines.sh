#!/usr/bin/env bash
# The full-screen UI under a real terminal (tmux): a chat turn whose base
# commits on the branch the user moved meanwhile. What the session's import
# says (the session's version kept aside, with the `git merge` line that
# brings it in) is on the terminal after the UI exits, and the user's branch
# is where the user left it.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-import-$$"
source "$here/lib/tui_tmux.sh"
source "$here/lib/codex_server.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
tui_home codex
mkdir -p "$work/project" "$work/fake"
git -C "$work/project" init -q -b main && git -C "$work/project" commit -q --allow-empty -m start
failures=0
screen() { tmux -L "$socket" capture-pane -p -t ui -S -300; }

# Every chat turn commits on the session's main, then answers.
codex_server_script "$work/fake/script" \
  'run git commit -q --allow-empty -m session-work' \
  'send {"method":"item/agentMessage/delta","params":{"threadId":"th-1","turnId":"tu","itemId":"m","delta":"Committed the work."}}' \
  'send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}'
fake=$(codex_server_bin "$work/fakebin" import)

tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$work/project" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$work/fake' TOLVAR_CODEX_BIN='$fake' OPENAI_API_KEY=test-key bash --norc --noprofile"
keys "'$bin'; echo \"exit=\$?\" > '$work/status'" Enter
wait_for "● codex" || { echo "$failures failure(s)"; exit 1; }
# The user moves main once the chat's session is up on its own copy of it.
session_up() { grep -qs "thread/start" "$work"/fake/run.*.log; }
wait_until session_up || fail "the chat's session never started"
git -C "$work/project" commit -q --allow-empty -m mine
type_line "commit the work"
wait_for "Committed the work."
keys C-d
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "status: $(cat "$work/status" 2>/dev/null)"

# After the UI: the session's version kept aside and how to merge it, on the terminal.
kept=$(git -C "$work/project" for-each-ref --format='%(refname)' 'refs/tolvar/*/heads/main')
[ -n "$kept" ] || fail "the session's main was not kept aside: $(git -C "$work/project" for-each-ref)"
[ -n "$kept" ] && { screen | grep -qF "to merge it: git merge $kept" || fail "no merge line on the terminal after the UI"; }
[ "$(git -C "$work/project" log -1 --format=%s main)" = "mine" ] || fail "the user's main moved"
[ -n "$kept" ] && [ "$(git -C "$work/project" log -1 --format=%s "$kept")" != "session-work" ] && fail "the kept ref is not the session's commit"
[ -z "$(git -C "$work/project" fsck --full --no-progress 2>&1)" ] || fail "fsck: $(git -C "$work/project" fsck --full 2>&1)"
[ -n "${KEEP:-}" ] && screen | tail -40
tui_finish tui_import_lines
