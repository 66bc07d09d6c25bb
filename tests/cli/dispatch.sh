#!/usr/bin/env bash
# Dispatch of subcommands by the built program: built-in texts, the exit
# status of `ci` without an "Error: " block, and plain errors for handlers
# that are not part of this build.
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
mkdir -p "$HOME"
# Commands that act on the current directory act on a scratch one.
cd "$work" || exit 1
unset TOLVAR_LOG
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# examples and guide: the text with bare LF line ends, then one more line break.
for cmd in examples guide; do
  "$bin" "$cmd" >"$work/out" 2>"$work/err" </dev/null
  [ $? -eq 0 ] || fail "$cmd status"
  [ -s "$work/err" ] && fail "$cmd wrote to stderr: $(cat "$work/err")"
  # The text's last line ends in LF, and exactly one more LF follows it.
  ending=$(tail -c 3 "$work/out" | od -An -tx1 | tr -d ' \n')
  [ "${ending#??}" == "0a0a" ] && [ "${ending%????}" != "0a" ] || fail "$cmd does not end with one line feed after its text ($ending)"
  cr=$(tr -cd '\r' <"$work/out" | wc -c)
  [ "$cr" -eq 0 ] || fail "$cmd: $cr carriage returns in its output"
done
"$bin" examples | head -1 | grep -q '^Tolvar — common workflows' || fail "examples title"
"$bin" guide | head -1 | grep -q '^Tolvar — 60-second walkthrough' || fail "guide title"

# ci: a blocking finding ends with 1 and no "Error: " block; --report-only with 0.
mkdir -p "$work/proj/src"
# The fake token is assembled here so that no secret-shaped literal sits in the repository.
printf 'export const token = "%s%s";\n' "ghp_" "1234567890abcdefghijklmnopqrstuvwxyzAB" >"$work/proj/src/app.ts"
"$bin" ci --project-root "$work/proj" >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 1 ] || fail "ci with a blocking finding should exit 1"
grep -q '^Error: ' "$work/err" && fail "ci wrote an Error block"
"$bin" ci --report-only --project-root "$work/proj" >/dev/null 2>&1 </dev/null
[ $? -eq 0 ] || fail "ci --report-only should exit 0"

# Exit statuses: a word the command does not know is a usage error (2), as
# an unknown subcommand is; asking help about help succeeds.
mkdir -p "$work/git" && git -C "$work/git" init -q .
while IFS='|' read -r want args; do
  # shellcheck disable=SC2086  # the table's words are meant to split
  (cd "$work/git" && "$bin" $args) >"$work/out" 2>"$work/err" </dev/null
  got=$?
  [ "$got" -eq "$want" ] || fail "tolvar $args: exit $got, expected $want ($(head -c 200 "$work/err"))"
done <<'TABLE'
2|mcp foo
2|redo frontnd
2|install --base codex
2|frobnicate
0|help --help
0|help -h
0|help run
TABLE
"$bin" help --help 2>/dev/null | grep -q "Usage: tolvar" || fail "help --help prints no usage"
# A --mode word no tier answers to runs guarded, and says so.
(cd "$work/git" && LC_ALL=en_US.UTF-8 "$bin" quick --mode turbo "a tiny page") >"$work/out" 2>"$work/err" </dev/null
grep -q "^note: --mode turbo is not a tier (plan, guarded or auto): this run is guarded" "$work/err" ||
  fail "--mode turbo said nothing: $(head -c 300 "$work/err")"

# hook always ends with 0.
echo '{}' | "$bin" hook pre-write >/dev/null 2>&1
[ $? -eq 0 ] || fail "hook status"

# usage reads the user's log: with none it prints the empty note and succeeds.
HOME="$work/usage-home" LC_ALL=en_US.UTF-8 "$bin" usage >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 0 ] || fail "usage status"
grep -q "^No usage records yet" "$work/out" || fail "usage: $(cat "$work/out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "dispatch: all checks passed"
