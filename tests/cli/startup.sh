#!/usr/bin/env bash
# Start-up of the built program: exit statuses, the no-terminal help, the
# version, corpus staging into the home directory and where log lines go.
set -u
bin="$1"
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

run() {  # run ARGS... with a fresh HOME unless HOME is given; sets rc, out, err
  "$bin" "$@" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

export NO_COLOR=1
# The notices and errors checked below are the English ones.
unset TOLVAR_LOG TOLVAR_KNOWLEDGE_DIR LC_ALL LC_MESSAGES LANG LANGUAGE

# --version and help exit 0 and stage nothing.
export HOME="$work/home-version"
mkdir -p "$HOME"
run --version
expect_eq "$rc" 0 "--version status"
expect_eq "$out" "tolvar 1.0.40" "--version output"
run -V
expect_eq "$out" "tolvar 1.0.40" "-V output"
run help
expect_eq "$rc" 0 "help status"
[ -e "$HOME/.tolvar" ] && fail "--version or help staged the corpus"

# A parse error exits 2 with the message on standard error, and stages nothing.
run frobnicate
expect_eq "$rc" 2 "unknown subcommand status"
expect_eq "$out" "" "unknown subcommand stdout"
expect_eq "$(head -1 "$work/err")" "error: unrecognized subcommand 'frobnicate'" "unknown subcommand message"
run run --backend gpt x
expect_eq "$rc" 2 "bad --backend status"
[ -e "$HOME/.tolvar" ] && fail "a parse error staged the corpus"

# No subcommand and no terminal: the notice, then the short help; exit 0.
export HOME="$work/home-help"
mkdir -p "$HOME"
run
expect_eq "$rc" 0 "no-terminal status"
expect_eq "$err" "tolvar: no terminal detected — showing help." "no-terminal notice"
expect_eq "$(tail -c 3 "$work/err" | od -An -c | tr -d ' \n')" '.\n\n' "notice ends with a blank line"
expect_eq "$(head -1 "$work/out")" "AI coding project-director agent — a commercial delivery pipeline of 7 phases and 3 gates" "help on stdout"
"$bin" -h >"$work/short" 2>/dev/null
cmp -s "$work/out" "$work/short" || fail "the no-terminal help differs from -h"

# First command stages the corpus and writes the marker once.
export HOME="$work/home-stage"
mkdir -p "$HOME"
staged="$HOME/.tolvar/knowledge"
run examples
expect_eq "$rc" 0 "examples status"
[ -f "$staged/.tolvar-knowledge-version" ] || fail "marker not written"
marker=$(cat "$staged/.tolvar-knowledge-version")
case "$marker" in
  "tolvar=1.0.40 files="[0-9]*) ;;
  *) fail "marker text [$marker]" ;;
esac
count=$(find "$staged" -type f ! -name '.*' | wc -l)
expect_eq "$marker" "tolvar=1.0.40 files=$count" "marker counts the staged files"
first_stamp=$(stat -c '%i %Y.%y' "$staged/.tolvar-knowledge-version")
echo "mine" >"$staged/stray.md"
run guide
expect_eq "$rc" 0 "guide status"
expect_eq "$(stat -c '%i %Y.%y' "$staged/.tolvar-knowledge-version")" "$first_stamp" "marker rewritten on a second start"
[ -f "$staged/stray.md" ] || fail "a current corpus was restaged"

# A changed marker restages: the stray file goes, the marker comes back.
printf 'tolvar=0.0.1 files=1' >"$staged/.tolvar-knowledge-version"
run examples
expect_eq "$(cat "$staged/.tolvar-knowledge-version")" "$marker" "marker after restaging"
[ -e "$staged/stray.md" ] && fail "restaging kept a stray file"

# Exit status 1 with one "Error: " block for a handler that fails.
mkdir -p "$work/no-run"
run continue --project-root "$work/no-run"
expect_eq "$rc" 1 "failing handler status"
expect_eq "$(grep -c '^Error: ' "$work/err")" 1 "one Error block"

# A failed staging warns in the log file, never among a command's results,
# and the program goes on.
export HOME="$work/home-blocked"
mkdir -p "$HOME/.tolvar"
echo "not a directory" >"$HOME/.tolvar/knowledge"
log="$HOME/.tolvar/logs/tolvar.log"
warnings() { grep -c 'staging failed' "$log" 2>/dev/null; }
run examples
expect_eq "$rc" 0 "examples with blocked staging"
grep -q ' WARN knowledge bundle: staging failed (.*); knowledge recall disabled$' "$log" ||
  fail "staging warning not in the log file: $(cat "$log" 2>&1)"
grep -q 'staging failed' "$work/out" "$work/err" && fail "a log line went among the command's output: $out $err"
grep -q $'\x1b' "$work/out" "$log" && fail "colour despite NO_COLOR"
# The hook runs around every tool call of the base and never reads the
# corpus: it stages nothing and leaves the home directory as it was.
(
  export HOME="$work/home-hook"
  mkdir -p "$HOME"
  TOLVAR_LOG=debug run hook pre-write
  expect_eq "$rc" 0 "hook status"
  grep -q 'knowledge bundle' "$work/out" "$work/err" && fail "the hook staged the corpus"
  expect_eq "$(ls -A "$HOME")" "" "the hook left the home directory untouched"
  exit "$failures"
) || failures=$((failures + 1))
before=$(warnings)
TOLVAR_LOG=error run examples
expect_eq "$(warnings)" "$before" "warnings logged under TOLVAR_LOG=error"
TOLVAR_LOG="info,tolvar=shout" run examples
expect_eq "$(warnings)" $((before + 1)) "warnings logged under a bad TOLVAR_LOG (the default applies)"
grep -q 'staging failed' "$work/out" "$work/err" && fail "a log line went among the command's output: $out $err"
expect_eq "$(cat "$HOME/.tolvar/knowledge")" "not a directory" "the user's file was kept"

# An unreadable current directory fails rule A but not rule B.
export HOME="$work/home-cwd"
mkdir -p "$HOME" "$work/gone"
(cd "$work/gone" && rmdir "$work/gone" && "$bin" history >"$work/out" 2>"$work/err"; echo $? >"$work/rc")
expect_eq "$(cat "$work/rc")" 1 "history in a deleted directory"
expect_eq "$(head -1 "$work/err")" "Error: could not resolve project root (cwd unreadable)" "rule A message"

# With a terminal on standard input and no subcommand, events go to the log
# file (never onto the screen), and a second start appends to it. The
# terminal here is a dumb one, so the UI refuses it instead of waiting for keys.
if command -v script >/dev/null 2>&1; then
  export HOME="$work/home-tty"
  mkdir -p "$HOME"
  TERM=dumb TOLVAR_LOG=debug script -qec "$bin" /dev/null >"$work/tty" 2>&1 </dev/null
  grep -q 'failed to set up terminal' "$work/tty" || fail "a dumb terminal was not refused: $(cat "$work/tty")"
  grep -q 'knowledge bundle' "$work/tty" && fail "terminal start logged onto the screen"
  log="$HOME/.tolvar/logs/tolvar.log"
  grep -q ' DEBUG knowledge bundle: staged corpus to ' "$log" || fail "staging event not in the log file"
  printf 'tolvar=0 files=0' >"$HOME/.tolvar/knowledge/.tolvar-knowledge-version"
  TERM=dumb TOLVAR_LOG=debug script -qec "$bin" /dev/null >/dev/null 2>&1 </dev/null
  expect_eq "$(grep -c 'staged corpus' "$log")" 2 "second terminal start appends to the log"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "startup: all checks passed"
