# A scripted codex app server (codex_server.sh) whose every turn commits on the session's branch and records the commit in
# $FAKE_DIR/commits; the first turn then holds (the folder $FAKE_DIR/held
# made) until $FAKE_DIR/go exists, and commits once more. And the check that
# a user's repository came out of the sessions whole.
# Source it with `work` and `failures` set and `fail` defined; then
# `committing_codex NAME` sets FAKE_DIR, TOLVAR_CODEX_BIN (the fake under
# NAME, so its processes are told from others') and OPENAI_API_KEY.

source "$(dirname "${BASH_SOURCE[0]}")/codex_server.sh"

committing_codex() {
  export FAKE_DIR="$work/fake-$1" OPENAI_API_KEY=test-key
  mkdir -p "$FAKE_DIR"
  # shellcheck disable=SC2016 # expanded by the fake's shell, not here
  codex_server_script "$FAKE_DIR/script" \
    'run git commit -q --allow-empty -m turn && git rev-parse HEAD >>"$FAKE_DIR/commits"; mkdir "$FAKE_DIR/held" 2>/dev/null || exit 0; until [ -e "$FAKE_DIR/go" ]; do sleep 0.05; done; git commit -q --allow-empty -m held && git rev-parse HEAD >>"$FAKE_DIR/commits"' \
    'send {"method":"item/agentMessage/delta","params":{"threadId":"th-1","turnId":"tu","itemId":"m","delta":"Committed the work."}}' \
    'send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}'
  TOLVAR_CODEX_BIN=$(codex_server_bin "$work/fakebin" "$1")
  export TOLVAR_CODEX_BIN
}

# The sessions' folders of tolvar's own that are left (the user's borrowed
# objects aside).
sessions_left() { find "$HOME/.tolvar/git-sessions" -mindepth 2 -maxdepth 2 -type d ! -name user-objects 2>/dev/null; }

# repository_whole NAME PROJECT: every commit the fake recorded is on a ref
# of PROJECT's repository, no session is left nor named as an alternate,
# fsck is clean, and the user's own commit and prune work.
repository_whole() {
  local name=$1 proj=$2 commit fsck
  [ -s "$FAKE_DIR/commits" ] || fail "$name: the base recorded no commit"
  while read -r commit; do
    [ -n "$(git -C "$proj" for-each-ref --contains "$commit" 2>/dev/null)" ] ||
      fail "$name: the base's commit $commit is on no ref: $(git -C "$proj" for-each-ref | tr '\n' ' ')"
  done <"$FAKE_DIR/commits"
  [ -z "$(sessions_left)" ] || fail "$name: a session outlived the run: $(sessions_left)"
  grep -qs "git-sessions" "$proj/.git/objects/info/alternates" && fail "$name: the session is still an alternate"
  fsck=$(git -C "$proj" fsck --full --no-progress 2>&1) || fail "$name: fsck failed: $fsck"
  [ -z "$fsck" ] || fail "$name: fsck: $fsck"
  git -C "$proj" commit -q --allow-empty -m after || fail "$name: the user's git commit fails"
  git -C "$proj" gc -q --prune=now || fail "$name: the user's git gc --prune=now fails"
  [ -z "$(git -C "$proj" fsck --full --no-progress 2>&1)" ] || fail "$name: fsck after the user's gc"
}

# A project holding one commit, in $work/project: sets `proj`.
committed_project() {
  proj="$work/project"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
}

# hold_live_session WHOSE: takes the one live session's folder as it is now,
# to the byte (`live`, `before`); `live_state` prints it again.
hold_live_session() {
  live=$(sessions_left)
  [ -n "$live" ] || fail "no live session of $1"
  before=$(live_state)
}
live_state() { [ -n "$live" ] && (cd "$live" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort); }

# refused_run WHOSE: `tolvar run --force` on the command line in `proj` is
# refused with the run lock's words and leaves the live session as it was.
refused_run() {
  "$bin" run "another page" --backend codex --force --project-root "$proj" >"$work/second.out" 2>"$work/second.err" </dev/null
  [ $? -ne 0 ] || fail "a command-line run during $1 was not refused"
  grep -qF "Another tolvar run is using this workspace" "$work/second.err" ||
    fail "the command-line run did not say why: $(tail -3 "$work/second.err")"
  [ "$(live_state)" = "$before" ] || fail "the command-line run touched the live session: $(diff <(echo "$before") <(live_state) | head -5)"
}

# committing_ui_project NAME: the set-up both UI tests of a second tolvar
# share — tmux needed, a fresh `work` folder and tmux `socket`, a home with
# the committing fake codex under NAME, and the committed project (`proj`).
# The caller sets its own EXIT trap afterwards.
committing_ui_project() {
  tui_needs_tmux
  work=$(mktemp -d)
  socket="tolvar-$1-$$"
  failures=0
  tui_home codex
  committing_codex "$1"
  committed_project
}
