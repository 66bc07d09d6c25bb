#!/usr/bin/env bash
# Copying a mouse selection of the transcript under a real terminal (tmux,
# 120×40), offline. With no clipboard tool or display reachable, and outside
# what the UI takes for tmux, the terminal is asked to take the text (OSC 52):
# tmux with set-clipboard on keeps it in its paste buffer. Under a real X
# display (xvfb-run, when installed) the copy goes through xclip and comes
# back whole, CJK included.
set -u
bin="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-clip-$$"
source "$(dirname "$0")/lib/tui_tmux.sh"
xvfb_pid=""
# The X server goes once its xvfb-run sees the done file.
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; tmux -L "$socket-x" kill-server >/dev/null 2>&1
      touch "$work/x-done"; [ -n "$xvfb_pid" ] && wait "$xvfb_pid"
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX
mkdir -p "$HOME/.tolvar" "$work/project"
tui_sanitizer_logs
printf 'backend = "offline"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
cd "$work/project" || exit 1
git init -q . && git commit -q --allow-empty -m init
failures=0

# row_of TEXT: the 1-based screen row that shows TEXT first.
row_of() { screen | grep -nF -- "$1" | head -1 | cut -d: -f1; }
# drag X1 Y1 X2 Y2: press the left button at one cell, drag to the other and
# release there (SGR mouse reports, 1-based cells). The pauses only space
# the reports as a hand does; reports that arrive together select the same.
drag() {
  keys -l $'\e'"[<0;$1;$2M"
  sleep 0.1
  keys -l $'\e'"[<32;$3;$4M"
  sleep 0.1
  keys -l $'\e'"[<0;$3;$4m"
}
# start SOCKET ENV...: the UI in a fresh tmux server, with the given
# environment and without TMUX, DISPLAY or WAYLAND_DISPLAY unless given.
start() {
  local name=$1
  shift
  tmux -L "$name" -f /dev/null new-session -d -s ui -x 120 -y 40 \
    "env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY -u SSH_CONNECTION -u SSH_TTY HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 $* '$bin'"
}

# chars TEXT: its length in characters.
chars() { python3 -c 'import sys; print(len(sys.argv[1]))' "$1"; }
# buffer_filled: tmux's paste buffer holds something (kept in $buffer, a
# trailing line feed and all).
buffer_filled() {
  buffer=$(tmux -L "$socket" show-buffer 2>/dev/null; echo x)
  buffer=${buffer%x}
  [ -n "$buffer" ]
}
# pasted_back: the X clipboard on $display gives the copied text back (kept
# in $pasted); an owner that does not answer costs one try, not the test.
pasted_back() {
  pasted=$(DISPLAY="$display" XAUTHORITY="$xauthority" timeout 5 xclip -o -selection clipboard 2>/dev/null)
  [ "$pasted" = "你好世界" ]
}

# No clipboard tool reachable: OSC 52 to the terminal, which tmux keeps.
start "$socket"
tmux -L "$socket" set-option -s set-clipboard on
wait_for "● offline"
type_line "first line"
wait_for "I heard: “first line”"
# The turn's last line: nothing moves the rows after it.
wait_for "no file changes this turn"
top=$(row_of "▎ first line")
bottom=$(row_of "I heard: “first line”")
drag 5 "$top" 30 "$bottom"
wait_for "Copied "
count=$(screen | sed -n 's/.*Copied \([0-9]*\) characters.*/\1/p' | head -1)
buffer=""
wait_until buffer_filled
case "$buffer" in
  "first line"$'\n'*"[offline] I heard: “"*) ;;
  *) fail "tmux's paste buffer holds: $(printf '%q' "$buffer")" ;;
esac
[ -n "$count" ] && [ "$count" -eq "$(chars "$buffer")" ] ||
  fail "said $count characters, the buffer holds $(chars "$buffer")"
keys C-d
wait_until ui_gone

# A real X clipboard: the UI copies through xclip, and the CJK text comes
# back whole.
if command -v xvfb-run >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1; then
  xvfb-run -a sh -c 'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" >"$1.tmp" && mv "$1.tmp" "$1"
                     while [ ! -e "$2" ]; do sleep 0.1; done' _ "$work/x-display" "$work/x-done" &
  xvfb_pid=$!
  wait_until test -s "$work/x-display"
  display=$(sed -n 1p "$work/x-display" 2>/dev/null)
  xauthority=$(sed -n 2p "$work/x-display" 2>/dev/null)
  if [ -z "$display" ]; then
    fail "xvfb-run started no X server"
  else
    socket="$socket-x"
    start "$socket" "DISPLAY='$display'" "XAUTHORITY='$xauthority'"
    wait_for "● offline"
    type_line "你好世界"
    wait_for "I heard: “你好世界”"
    wait_for "no file changes this turn"
    row=$(row_of "▎ 你好世界")
    # Past the line's end: the selection stops at its last character.
    drag 5 "$row" 40 "$row"
    wait_for "Copied 4 characters"
    pasted=""
    wait_until pasted_back
    [ "$pasted" = "你好世界" ] || fail "the X clipboard holds: $(printf '%q' "$pasted")"
    keys C-d
    wait_until ui_gone
  fi
  # The X server goes, and with it the xclip that served the selection.
  touch "$work/x-done"
  wait "$xvfb_pid"
  xvfb_pid=""
else
  echo "xvfb-run or xclip missing: the X clipboard check is skipped"
fi

tui_finish tui_clipboard
