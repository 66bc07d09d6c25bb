#!/usr/bin/env bash
# End-to-end checks of `tolvar hook` and `tolvar ci` against the built program.
# Usage: hook_ci.sh <path to tolvar>
set -u

bin="$1"
if ! "$bin" hook --help >/dev/null 2>&1; then
  echo "skip: \`$bin hook\` is not available in this build"
  exit 0
fi
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

secret_line='const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n'
deny_prefix='{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Tolvar: '

root="$tmp/proj"
mkdir -p "$root/.tolvar" "$root/src"
root="$(cd "$root" && pwd -P)"
log="$root/.tolvar/audit/tool-calls.jsonl"

hook() { # hook <check> <payload> -> stdout in $out, status in $rc
  out="$(cd "$root" && printf '%s' "$2" | TOLVAR_GOVERN_ROOT="$root" "$bin" hook "$1" 2>"$tmp/err")"
  rc=$?
}
rows() { # rows <pattern>: lines of the audit log that hold it
  if [ -f "$log" ]; then grep -c -- "$1" "$log"; else echo 0; fi
}

# A write that trips the floor: the exact deny line, exit 0, one block row.
hook pre-write "{\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":\"$root/src/k.ts\",\"content\":\"$secret_line\"}}"
[ "$rc" -eq 0 ] || fail "pre-write deny: exit status $rc"
case "$out" in
  "$deny_prefix"*'(QK-SEC-003)'*'"}}') ;;
  *) fail "pre-write deny line: $out" ;;
esac
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "deny answer is not one line"
[ "$(rows '"decision":"block"')" -eq 1 ] || fail "expected one block row"

# A clean write: nothing at all on standard output, no new row.
hook pre-write "{\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":\"$root/src/ok.ts\",\"content\":\"export const a = 1;\\n\"}}"
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "clean write printed '$out' (status $rc)"
[ "$(rows '"tool":')" -eq 1 ] || fail "clean write added a row"

# Outside the governed root and malformed payloads pass silently.
hook pre-write "{\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":\"/tmp/elsewhere/k.ts\",\"content\":\"$secret_line\"}}"
[ -z "$out" ] || fail "write outside the root answered: $out"
hook pre-write '{"tool_name":"Write","tool_input":'
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "malformed payload answered: $out"

# Without TOLVAR_GOVERN_ROOT the hook is inactive.
out="$(cd "$root" && printf '{"tool_name":"Bash","tool_input":{"command":"rm -rf ~"}}' | env -u TOLVAR_GOVERN_ROOT "$bin" hook pre-bash)"
[ -z "$out" ] || fail "inactive pre-bash answered: $out"

# pre-bash denies a recursive delete of the home directory.
hook pre-bash '{"tool_name":"Bash","tool_input":{"command":"rm -rf ~"}}'
case "$out" in
  "$deny_prefix"*) ;;
  *) fail "pre-bash did not deny rm -rf ~: $out" ;;
esac
[ "$(rows '"tool":"Bash","decision":"block"')" -eq 1 ] || fail "expected one Bash block row"

# tool-audit appends exactly one row and prints nothing; credentials are masked.
before="$(rows '"tool":')"
hook tool-audit '{"tool_name":"Bash","tool_input":{"command":"git push https://me:hunter2@example.com/r.git"},"tool_response":{"success":false},"session_id":"s1"}'
[ -z "$out" ] || fail "tool-audit printed: $out"
[ "$(rows '"tool":')" -eq $((before + 1)) ] || fail "tool-audit did not append one row"
grep -q 'hunter2' "$log" && fail "audit row holds the password"
grep -q '"file":"git push https://\*\*\*@example.com/r.git","decision":"audit","reason":"failed","session_id":"s1"' "$log" ||
  fail "tool-audit row: $(tail -n 1 "$log")"

# ci in a real repository: one line per blocked file, exit 1; 0 with --report-only.
repo="$tmp/repo"
mkdir -p "$repo/src"
git -C "$repo" init -q
printf 'export const a = 1;\n' >"$repo/src/ok.ts"
printf "$secret_line" | sed 's/\\"/"/g' >"$repo/src/bad.ts"
git -C "$repo" add .
git -C "$repo" -c user.name=t -c user.email=t@example.invalid -c commit.gpgsign=false commit -q -m init

out="$(cd "$repo" && "$bin" ci)"
rc=$?
[ "$rc" -eq 1 ] || fail "ci exit status $rc"
[ "$(printf '%s\n' "$out" | grep -c '^BLOCK  QK-SEC-003  src/bad.ts  ')" -eq 1 ] || fail "ci output: $out"
printf '%s\n' "$out" | tail -n 1 | grep -qx 'Tolvar: 2 file(s) scanned, 1 blocked, 1 violation(s).' || fail "ci summary: $out"
(cd "$repo" && "$bin" ci --report-only >/dev/null)
[ $? -eq 0 ] || fail "ci --report-only did not exit 0"

# --changed-only judges the index: fix the file and stage it, then break the
# working tree again; the staged content is clean, so nothing is blocked.
printf 'export const b = 2;\n' >"$repo/src/bad.ts"
git -C "$repo" add src/bad.ts
printf "$secret_line" | sed 's/\\"/"/g' >"$repo/src/bad.ts"
out="$("$bin" ci --changed-only --project-root "$repo")"
rc=$?
[ "$rc" -eq 0 ] || fail "ci --changed-only saw the working tree: $out"
printf '%s\n' "$out" | tail -n 1 | grep -qx 'Tolvar: 1 file(s) scanned, 0 blocked, 0 violation(s).' || fail "changed-only summary: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "hook_ci: all checks passed"
