#!/usr/bin/env bash
# The UI's build writes its line of prompt bytes in the usage log, as
# `tolvar run` does: under a real terminal (tmux, 120×40) on a scripted codex
# app server, a chat line goes to the chat session the UI preloaded, then
# `/run` starts a director build on a session of its own (a plan turn, a
# build turn, read-only forks for the reviews). The build's one line holds
# exactly what the build's app server was sent, turns and forks apart, and
# none of what the chat session was sent; `tolvar usage` shows it.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-usage-$$"
source "$here/lib/tui_tmux.sh"
source "$here/lib/codex_server.sh"
source "$here/lib/director_codex.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
tui_home codex
export npm_config_offline=true npm_config_cache="$work/npm-cache"
failures=0
# Named as the script names its PRD (output/todo-prd.md): the build is the
# slug's, and its gate fails on that PRD as the command line's does.
project="$work/todo"
mkdir -p "$project"
cd "$project" || exit 1
git init -q -b main . && git commit -q --allow-empty -m start

screen() { tmux -L "$socket" capture-pane -p -J -t ui -S -400; }

fake_dir="$work/fake"
mkdir -p "$fake_dir"
director_codex_script "$fake_dir/script" 1
fake=$(codex_server_bin "$work/fakebin" usage)
chat_line="quick question beside the build: which port does it use"
usage_log="$HOME/.tolvar/usage.jsonl"
build_line_written() { grep -qF '"kind":"build"' "$usage_log" 2>/dev/null; }
# Whether an app server of the fake was sent TEXT in a turn.
server_was_sent() { grep -lF "$1" "$fake_dir"/run.*.log >/dev/null 2>&1; }

tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$fake_dir' TOLVAR_CODEX_BIN='$fake' OPENAI_API_KEY=test-key \
     TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120 npm_config_offline=true npm_config_cache='$work/npm-cache' '$bin'"
wait_for "● codex" || { tui_finish tui_build_usage; }
# The chat line is answered by the preloaded session (with the script's
# first answer, the plan), and nothing is built for it.
type_line "$chat_line"
wait_until server_was_sent "$chat_line" || fail "the chat session was never sent the line"
wait_for "Build the todo page" || fail "the chat turn got no answer"
build_line_written && fail "a chat turn wrote a build line"
type_line "/run 做一个待办事项页面"
wait_for "Quality gate NOT passed (" $((3 * wait_secs)) || fail "the UI's build did not end at its gate"
wait_until build_line_written || fail "the UI's build wrote no line of prompt bytes"
keys C-d
wait_until ui_gone || fail "the UI did not close"
python3 "$here/lib/codex_prompt_bytes.py" "$fake_dir" "$usage_log" "$chat_line" >"$work/bytes" \
  || fail "the UI build's prompt bytes are not what its own sessions were sent"
"$bin" usage >"$work/usage.out" 2>&1
grep -qF "prompt bytes sent to the base: $(cat "$work/bytes")" "$work/usage.out" \
  || fail "usage does not show the UI build's prompt bytes: $(cat "$work/usage.out")"

tui_finish tui_build_usage
