#!/usr/bin/env bash
# A base that cannot reach its model says so in its own retry notices: a
# scripted codex, logged in, whose planning turn only reports "Reconnecting…"
# (the app server's retried "error" notifications) and never answers. The
# run shows the notices while it waits and ends, well before the first-turn
# bound, with status 1 and the base's latest words.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fake="$here/../fixtures/host/session/fake_lines.py"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export TOLVAR_CODEX_BIN="$fake" OPENAI_API_KEY=test-key TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120
# The first-turn bound stays far away: only the base's own words can end the run early.
export TOLVAR_FIRST_TURN_SECS=3600
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }

notice() {
  printf 'send {"method":"error","params":{"threadId":"th-1","turnId":"tu","willRetry":true,"error":{"message":"%s","codexErrorInfo":{"responseStreamDisconnected":{"httpStatusCode":null}},"additionalDetails":null}}}\n' "$1"
}
export FAKE_DIR="$work/fake"
mkdir -p "$FAKE_DIR"
{
  printf '%s\n' "== argv --version" 'raw codex-cli 0.177.3\n' "exit 0" \
    "== argv login" 'raw Logged in using an API key\n' "exit 0" \
    "== argv app-server" "expect method=initialize" 'send {"id":{{id}},"result":{"userAgent":"tolvar/0.177.3 (Debian 12.0.0; x86_64) xterm (tolvar; 1.0.40)"}}' \
    "expect method=initialized" "expect method=thread/start" \
    'send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}' "expect method=turn/start" \
    'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}' \
    'send {"method":"turn/started","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}'
  notice "Reconnecting... 1/5 (stream disconnected before completion: error sending request)"
  notice "Reconnecting... 2/5 (stream disconnected before completion: error sending request)"
  notice "Reconnecting... waiting for network (Connection failed: error sending request)"
  printf '%s\n' "wait_eof"
} >"$FAKE_DIR/script"

proj="$work/notes"
mkdir -p "$proj"
git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
"$bin" run "Build a small notes API in Node with tests" --backend codex --slug notes --project-root "$proj" \
  >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "status $status, want 1 ($(tail -5 "$work/err"))"
cat "$work/out" "$work/err" >"$work/all"
# Shown while the turn waited, each in the base's words.
has all "[base] still trying to reach its model: Reconnecting... 1/5 (stream disconnected before completion: error sending request)"
# The end: the base's latest words and what to check.
has all "could not reach its model and gave no first answer. It said: Reconnecting... waiting for network (Connection failed: error sending request)"
has all "tolvar doctor"
grep -qF "gave no first answer within" "$work/all" && fail "the run waited out the first-turn bound"
[ "$failures" -eq 0 ] && echo "base retrying: ok"
exit "$failures"
