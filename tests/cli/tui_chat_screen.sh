#!/usr/bin/env bash
# The chat screen under a real terminal (tmux, 80×24): a project whose newest
# saved chat holds a reply with a heading, a CJK table, code, task boxes, a
# quote and a link, tool rows, a diff card, folded reasoning and a gate
# block. The UI reopens it at start; the pane must equal, row for row, the
# headless goldens drawn from the same saved chat (tests/tui/render/
# chat_screen_golden_test.cpp) at the bottom, after Home and after PageDown.
# Narrowed to 39 columns it says "Terminal too small"; widened again it
# shows the same screen as before.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fixture="$here/../fixtures/tui/chat_screen"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-chat-screen-$$"
source "$(dirname "$0")/lib/tui_tmux.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8
unset TOLVAR_LOG TOLVAR_CONTINUOUS XDG_CONFIG_HOME TMUX
mkdir -p "$HOME/.tolvar" "$work/golden/.tolvar/chat"
tui_sanitizer_logs
printf 'backend = "offline"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
cp "$fixture"/*.json "$work/golden/.tolvar/chat/"
failures=0

# pane_is FILE: the pane equals FILE, row for row (kept in $work/pane).
pane_is() { screen >"$work/pane" && cmp -s "$work/pane" "$1"; }
# shows GOLDEN: until the pane equals the golden file, row for row.
shows() {
  wait_until pane_is "$fixture/$1" && return 0
  fail "the pane differs from $1"
  diff "$fixture/$1" "$work/pane"
  return 1
}

tmux -L "$socket" -f /dev/null new-session -d -s ui -x 80 -y 24 -c "$work/golden" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 bash --norc --noprofile"
keys "clear; '$bin'; echo \"exit=\$?\" > '$work/status'" Enter
wait_for "/sessions to switch" || { echo "$failures failure(s)"; exit 1; }
shows screen_80x24_bottom.txt
keys Home
shows screen_80x24_top.txt
keys PageDown
shows screen_80x24_middle.txt
keys End
shows screen_80x24_bottom.txt

tmux -L "$socket" resize-window -t ui -x 39 -y 24
wait_for "Terminal too small"
wait_for "now 39×24"
tmux -L "$socket" resize-window -t ui -x 80 -y 24
shows screen_80x24_bottom.txt

keys C-d
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "status: $(cat "$work/status" 2>/dev/null)"

tui_finish tui_chat_screen
