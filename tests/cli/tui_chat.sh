#!/usr/bin/env bash
# Chat turns of the full-screen UI under a real terminal (tmux, 120×40) on a
# scripted Claude Code (stream-json on stdin/stdout, as the real CLI speaks
# it), in the guarded trust tier. The preload opens the session before the
# first line, so that line starts no base process; a reply streams in; a
# write asks the user ("[review] …"), `y` approves and remembers the rule in
# `.tolvar/trust.json`, and the next write in the tree passes without asking;
# a write of real source turns the chat turn into a build (intent card,
# "[build] …", the team line of the final gate, the build-complete card); the
# chat file keeps the conversation. Then, with no base, a line gets the
# offline answer and, in a git repository, the no-change note.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-chat-$$"
source "$(dirname "$0")/lib/tui_tmux.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; tmux -L "$socket-2" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX
mkdir -p "$HOME/.tolvar" "$work/project"
tui_sanitizer_logs
printf 'backend = "claude-code"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
project="$work/project"
cd "$project" || exit 1
git init -q . && printf '[pipeline]\nauto_approve_gates = false\n' >.tolvarrc && git add . && git commit -qm init
failures=0

screen() { tmux -L "$socket" capture-pane -p -J -t ui -S -400; }

# The scripted claude: fake_lines.py under this test's own name (its module
# beside it), answering each turn by its text. It logs every start to
# FAKE_DIR/run.N.log; the session starts are those given --input-format.
fixtures="$here/../fixtures/host"
fake_dir="$work/fake"
mkdir -p "$fake_dir" "$work/fakebin/session"
ln -s "$fixtures/session/fake_lines.py" "$work/fakebin/session/chat-claude.py"
ln -s "$fixtures/cli_options.py" "$work/fakebin/cli_options.py"
fake="$work/fakebin/session/chat-claude.py"
init='{"type":"system","subtype":"init","cwd":"'"$project"'","session_id":"6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b","tools":["Read","Write","Edit","Bash"],"model":"claude-sonnet-4","permissionMode":"default"}'
delta() { printf '{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"%s"}}}' "$1"; }
said() { printf '{"type":"assistant","message":{"id":"msg_%s","type":"message","role":"assistant","content":[{"type":"text","text":"%s"}]}}' "$1" "$2"; }
tool_use() { printf '{"type":"assistant","message":{"id":"msg_%s","type":"message","role":"assistant","content":[{"type":"tool_use","id":"toolu_%s","name":"Write","input":{"file_path":"%s","content":"%s"}}]}}' "$1" "$1" "$project/$2" "$3"; }
ask() { printf '{"type":"control_request","request_id":"req-%s","request":{"subtype":"can_use_tool","tool_name":"Write","input":{"file_path":"%s","content":"%s"},"tool_use_id":"toolu_%s"}}' "$1" "$project/$2" "$3" "$1"; }
tool_ok() { printf '{"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_%s","type":"tool_result","content":"File created successfully at: %s"}]}}' "$1" "$project/$2"; }
result() { printf '{"type":"result","subtype":"success","is_error":false,"duration_ms":900,"num_turns":1,"result":"%s","usage":{"input_tokens":10,"cache_read_input_tokens":0,"cache_creation_input_tokens":0,"output_tokens":5}}' "$1"; }
# write_turn N PATH CONTENT REPLY: the base asks to write PATH and, once
# answered, writes it (the file's text with \n escapes). The test reads the
# answer from the fake's log, so a denial shows there.
write_turn() {
  cat <<T
send $(tool_use "$1" "$2" "$3")
send $(ask "$1" "$2" "$3")
expect response.request_id=req-$1
write $2 $3
send $(tool_ok "$1" "$2")
send $(delta "$4")
send $(said "$1b" "$4")
send $(result "$4")
T
}
# allowed N: the base was told to go ahead with request N.
allowed() { grep -h '^IN ' "$fake_dir"/run.*.log | grep -F "\"request_id\":\"req-$1\"" | grep -qF '"behavior":"allow"'; }
{
  echo '== argv --version'
  echo 'raw 2.1.349 (Claude Code)\n'
  echo 'exit 0'
  echo '== argv --input-format'
  echo 'serve message.content'
  echo '== on say hello'
  echo "send $init"
  echo "send $(delta 'Hello from ')"
  # The first piece stays alone on the screen while the fake pauses. Its
  # script can only pause for a time, so the pause is long beside a slow frame.
  echo 'sleep 5000'
  echo "send $(delta 'the fake base.')"
  echo "send $(said 01 'Hello from the fake base.')"
  echo "send $(result 'Hello from the fake base.')"
  echo '== on write the notes'
  echo "send $init"
  write_turn 02 notes/todo.md '- buy milk\n' 'Wrote notes/todo.md.'
  echo '== on write more notes'
  echo "send $init"
  write_turn 03 notes/more.md '- and bread\n' 'Wrote notes/more.md.'
  echo '== on fix the bug'
  echo "send $init"
  write_turn 04 src/app.ts 'export const add = (a: number, b: number): number => a + b;\n' 'Fixed the bug in src/app.ts.'
  echo '== on *'
  echo "send $init"
  echo "send $(delta 'Nothing more to do.')"
  echo "send $(said 99 'Nothing more to do.')"
  echo "send $(result 'Nothing more to do.')"
} >"$fake_dir/script"
# session_starts: how many times the fake was started as a session.
session_starts() { grep -l -- '--input-format' "$fake_dir"/run.*.log 2>/dev/null | wc -l; }
preloaded() { [ "$(session_starts)" -ge 1 ]; }

tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 FAKE_DIR='$fake_dir' TOLVAR_CLAUDE_BIN='$fake' TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode ANTHROPIC_API_KEY=test-key '$bin'"
wait_for "● claude-code"
screen | grep -qF "· claude-code · guarded ·" || fail "the status row does not show the guarded tier"
# The preload opens the session while the user reads the screen.
wait_until preloaded
[ "$(session_starts)" -eq 1 ] || fail "the preload started $(session_starts) sessions, not one"

# A line streams its reply: the first piece shows before the rest arrives.
type_line "say hello"
streamed=0
for ((i = 0; i < wait_secs * 10; i++)); do
  now=$(screen)
  if grep -qF "Hello from the fake base." <<<"$now"; then break; fi
  grep -qF "Hello from" <<<"$now" && streamed=1
  sleep 0.1
done
[ "$streamed" -eq 1 ] || fail "the reply did not stream (never shown in part)"
wait_for "Hello from the fake base."
[ "$(session_starts)" -eq 1 ] || fail "the first line started a base process ($(session_starts) session starts)"

# A write in the tree pauses for the user; `y` allows and remembers it.
type_line "write the notes"
wait_for "[review] The base wants to: Write -> $project/notes/todo.md"
grep -qF "write_in_tree" .tolvar/trust.json 2>/dev/null && fail "write_in_tree was trusted before the user said so"
keys y
wait_for "[ok] Approved: Write -> $project/notes/todo.md"
wait_for "Wrote notes/todo.md."
grep -qF "write_in_tree" .tolvar/trust.json 2>/dev/null || fail "trust.json lacks write_in_tree: $(cat .tolvar/trust.json 2>&1)"
allowed 02 || fail "the base was not allowed the first write"
[ "$(cat notes/todo.md 2>/dev/null)" = "- buy milk" ] || fail "notes/todo.md: $(cat notes/todo.md 2>&1)"

# The next write in the tree passes without a pause.
type_line "write more notes"
wait_for "Wrote notes/more.md."
[ "$(screen | grep -cF '[review] The base wants to')" -eq 1 ] || fail "the second write paused again"
allowed 03 || fail "the base was not allowed the second write"

# A write of real source turns the turn into a build.
type_line "fix the bug in src/app.ts"
wait_for "[build] This turn is writing real files"
wait_for "team · build done"
wait_for "✅ Build complete" $((2 * wait_secs))
screen | grep -qF "This is a full build (fast)" || fail "no intent card for the build"
allowed 04 || fail "the base was not allowed to write src/app.ts"
[ -f src/app.ts ] || fail "src/app.ts was not written"


# The chat file keeps both sides of the conversation.
python3 - "$project/.tolvar/chat" <<'PY' || fail "the chat file lacks the conversation"
import json, pathlib, sys
files = list(pathlib.Path(sys.argv[1]).glob("*.json"))
assert len(files) == 1, files
messages = json.loads(files[0].read_text(encoding="utf-8"))["messages"]
pairs = [(m["role"], m["content"]) for m in messages]
assert ("user", "say hello") in pairs, pairs
assert ("assistant", "Hello from the fake base.") in pairs, pairs
PY

keys C-d
wait_until ui_gone
# The preloaded session does not outlive the UI.
wait_until not pgrep -f "$fake" >/dev/null 2>&1
pgrep -f "$fake" >/dev/null 2>&1 && fail "a base process was left behind"

# No base: the offline route answers, and in a git repository notes that
# nothing changed.
tmux -L "$socket" kill-server >/dev/null 2>&1
socket="$socket-2"
printf 'backend = "offline"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
mkdir -p "$work/plain"
(cd "$work/plain" && git init -q . && git commit -q --allow-empty -m init)
tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$work/plain" \
  "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 '$bin'"
wait_for "● offline"
type_line "hello"
wait_for "[offline] I heard: “hello”"
wait_for "[note] no file changes this turn"
keys C-d
wait_until ui_gone

tui_finish tui_chat
