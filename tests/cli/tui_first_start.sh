#!/usr/bin/env bash
# The first start of the full-screen UI from an empty home directory (no
# ~/.tolvar at all), under a real terminal (tmux, 120×40), with keys only:
# the language picker opens at once and answers j, k and the digits; Enter
# takes the language and opens the base picker in it, highlighted on the
# first row Enter accepts (Offline, as no base is installed); a base that is not
# installed is refused with its install command, Esc goes back a step, and
# Offline leads to the chat. The choices are saved, so the next start opens
# the chat directly.
set -u
bin="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-first-$$"
source "$(dirname "$0")/lib/tui_tmux.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; tmux -L "$socket-2" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX LANG LANGUAGE LC_MESSAGES
mkdir -p "$HOME" "$work/project"
tui_sanitizer_logs
cd "$work/project" || exit 1
git init -q .
failures=0

# The highlighted row of the picker box ("│ ▌ <label>").
chosen() { screen | grep -F '│ ▌ '; }
chosen_is() { chosen | grep -qF -- "$1"; }

start_ui() {
  tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$work/project" \
    "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 TOLVAR_CLAUDE_BIN=/nonexistent/claude TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode '$bin'"
}

start_ui
# Step 1: the three languages, the one in force highlighted (C.UTF-8 reads as English).
wait_for "zh-TW" || { echo "$failures failure(s)"; exit 1; }
for row in "简体中文" "繁體中文" "English"; do
  screen | grep -qF "$row" || fail "the language picker lacks $row"
done
screen | grep -qF "1 / 2" || fail "the language picker does not say it is step 1"
chosen_is "English" || fail "the language in force is not highlighted: $(chosen)"
keys k
wait_until chosen_is "繁體中文" || fail "k did not move up: $(chosen)"
keys 1
wait_until chosen_is "简体中文" || fail "1 did not pick the first row: $(chosen)"
keys j
wait_until chosen_is "繁體中文" || fail "j did not move down: $(chosen)"
keys 3
wait_until chosen_is "English" || fail "3 did not pick the third row: $(chosen)"
keys Enter

# Step 2, in the language just chosen: the bases.
wait_for "Choose a logged-in base CLI"
screen | grep -qF "2 / 2" || fail "the base picker does not say it is step 2"
for row in "Claude Code CLI" "Codex CLI" "OpenCode CLI" "Offline"; do
  screen | grep -qF "$row" || fail "the base picker lacks $row"
done
# No base is installed: once the probes say so, the highlight rests on the
# way on without one, so Enter alone walks a newcomer through.
wait_until chosen_is "Offline" || fail "with no base installed, Offline is not highlighted: $(chosen)"
# A base that is not installed is refused, with what installs it.
keys 1
wait_until chosen_is "Claude Code CLI" || fail "1 did not pick the first base: $(chosen)"
keys Enter
wait_for "Claude Code CLI is not installed. Run \`npm install -g @anthropic-ai/claude-code\` first"
# Esc goes back to the languages; Enter there (English still chosen) returns.
keys Escape
wait_for "Choose interface language"
wait_until chosen_is "English" || fail "the language picker forgot the choice: $(chosen)"
keys Enter
wait_for "Choose a logged-in base CLI"
wait_until chosen_is "Offline" || fail "the reopened base picker is not on Offline: $(chosen)"
keys 2
wait_until chosen_is "Codex CLI" || fail "2 did not pick the second base: $(chosen)"
keys 4
wait_until chosen_is "Offline" || fail "4 did not pick Offline: $(chosen)"
keys Enter

# The chat, offline, in English.
wait_for "● offline"
wait_for "Just type what you want to build"
screen | grep -qF "Choose a logged-in base CLI" && fail "the base picker is still shown"
config="$HOME/.tolvar/config.toml"
grep -qx 'lang = "en"' "$config" 2>/dev/null || fail "the language was not saved: $(cat "$config" 2>&1)"
grep -qx 'backend = "offline"' "$config" 2>/dev/null || fail "the base was not saved: $(cat "$config" 2>&1)"
keys C-d
wait_until ui_gone

# The next start goes straight to the chat.
tmux -L "$socket" kill-server >/dev/null 2>&1
socket="$socket-2"
start_ui
wait_for "● offline"
screen | grep -qF "Choose interface language" && fail "a second start opened the language picker again"
keys C-d
wait_until ui_gone

tui_finish tui_first_start
