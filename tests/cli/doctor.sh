#!/usr/bin/env bash
# `tolvar doctor` as a CI smoke test: the exit status follows the only check
# that can fail, and the report is printed in full either way.
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
# The report is read in English (the rows' details follow the interface language).
export LANG=C.UTF-8
unset XDG_CONFIG_HOME TOLVAR_LOG LC_ALL LC_MESSAGES LANGUAGE
# The floor row does not depend on what this machine's kernel allows (its
# own check is below).
export TOLVAR_KERNEL_FLOOR=0
# No base can be found.
export TOLVAR_CLAUDE_BIN="$work/none/claude" TOLVAR_CODEX_BIN="$work/none/codex"
export TOLVAR_OPENCODE_BIN="$work/none/opencode"
mkdir -p "$HOME" "$work/bin" "$work/proj"
cd "$work/proj" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Only the scratch directory is searched for programs (git, deploy CLIs, bases).
doctor() { PATH="$work/bin" "$bin" doctor "$@" </dev/null; }

# A fresh project from the current directory: fifteen rows, status 0, the probe gone.
doctor >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "fresh project: status $status: $(cat "$work/err")"
[ -s "$work/err" ] && fail "fresh project wrote to stderr: $(cat "$work/err")"
head -1 "$work/out" | grep -qxF "tolvar doctor — $(pwd -P)" || fail "title: $(head -1 "$work/out")"
[ "$(grep -cE '^(PASS|WARN|FAIL)   \| ' "$work/out")" -eq 15 ] || fail "fresh project: not fifteen rows"
tail -1 "$work/out" | grep -qx '10 passed, 5 warning, 0 failed.' || fail "fresh summary: $(tail -1 "$work/out")"
# Single-shot bases keep their own checks, and the hook they run is this program.
grep -A1 -x 'PASS   | single-shot permissions' "$work/out" | grep -qF "tolvar's hook ($(readlink -f "$bin"))" ||
  fail "the permissions row does not name the hook program: $(grep -A1 'single-shot permissions' "$work/out")"
grep -A1 -x 'WARN   | base floor' "$work/out" | grep -qF 'checking only (switched off by TOLVAR_KERNEL_FLOOR=0)' ||
  fail "the floor row does not name the switch"
[ -z "$(ls -A "$work/proj")" ] || fail "doctor left files behind: $(ls -A "$work/proj")"

# The explicit bypass is named, and as root that Claude Code refuses it.
TOLVAR_SKIP_PERMS=1 doctor >"$work/out" 2>"$work/err"
row=$(grep -A1 -x 'WARN   | single-shot permissions' "$work/out")
case "$row" in
  *"TOLVAR_SKIP_PERMS=1: single-shot bases run with their own permission checks and sandbox switched off"*) ;;
  *) fail "bypass row: $row" ;;
esac
if [ "$(id -u)" = 0 ]; then
  case "$row" in
    *"running as root, Claude Code refuses --dangerously-skip-permissions"*) ;;
    *) fail "bypass row as root does not say Claude Code refuses it: $row" ;;
  esac
fi

# A root that cannot be written: all fifteen rows, then one Error block and status 1.
doctor --project-root "$work/absent" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "unwritable root: status $status"
[ "$(grep -cE '^(PASS|WARN|FAIL)   \| ' "$work/out")" -eq 15 ] || fail "unwritable root: not fifteen rows"
grep -qx 'FAIL   | workspace writable' "$work/out" || fail "no FAIL row"
grep -qx "Error: tolvar doctor: one or more checks failed" "$work/err" || fail "error: $(cat "$work/err")"

# Without the switch the row says which floor the kernel gives, and why not.
TOLVAR_KERNEL_FLOOR= doctor >"$work/out" 2>"$work/err"
row=$(grep -A1 -E '^(PASS|WARN)   \| base floor$' "$work/out")
case "$row" in
  PASS*"kernel floor — governance files"*) ;;
  WARN*"checking only (the kernel "*) ;;
  *) fail "floor row: $row" ;;
esac

# A report nobody could read is no pass.
doctor >/dev/full 2>"$work/err"
status=$?
[ $status -ne 0 ] || fail "a failed write of the report still exited 0"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "doctor: all checks passed"
