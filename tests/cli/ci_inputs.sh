#!/usr/bin/env bash
# End-to-end checks of `tolvar ci` against awkward inputs: special files in the
# tree, file names that are not UTF-8 or hold control characters, a project
# root that is no directory, --changed-only outside a repository.
# Usage: ci_inputs.sh <path to tolvar>
set -u

bin="$1"
if ! "$bin" ci --help >/dev/null 2>&1; then
  echo "skip: \`$bin ci\` is not available in this build"
  exit 0
fi
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

source "$(dirname "$0")/lib/wait.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Git reads no configuration of this machine or user, and never finds a
# repository above the temporary directory.
export GIT_CONFIG_NOSYSTEM=1
export GIT_CEILING_DIRECTORIES="$tmp"
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE

aws_line='const id = "AKIAQ7XK2M4P9R8T6W3Z";'
sk_line='const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";'
esc="$(printf '\033')"

# fresh <name>: a new test root with its own HOME; sets $root and $HOME.
fresh() {
  root="$tmp/$1/project"
  export HOME="$tmp/$1/home"
  mkdir -p "$root" "$HOME"
}

# repo: turns $root into a repository with a local identity.
repo() {
  git -C "$root" init -q &&
    git -C "$root" config user.name "Tolvar Test" &&
    git -C "$root" config user.email test@example.invalid &&
    git -C "$root" config commit.gpgsign false
}

# ci <args...>: runs ci under a watchdog, so a scan that blocks fails the
# check instead of hanging; stdout in $out, stderr in $err, status in $rc.
ci() {
  out="$(timeout "$wait_secs" "$bin" ci "$@" 2>"$tmp/stderr")"
  rc=$?
  err="$(cat "$tmp/stderr")"
}

block_count() { printf '%s\n' "$out" | grep -c '^BLOCK'; }

# A FIFO with a source extension (and one with a sensitive name) in the
# scanned tree: the scan finishes and reports the other files.
fresh fifo
mkdir -p "$root/src"
printf '%s\n' "$sk_line" >"$root/src/bad.ts"
printf 'export const a = 1;\n' >"$root/src/ok.ts"
mkdir -p "$root/.tolvar"
mkfifo "$root/src/x.ts" "$root/.env" "$root/.tolvar/rules.toml"
ci --project-root "$root"
[ "$rc" -ne 124 ] || fail "ci blocked on a FIFO"
[ "$rc" -eq 1 ] || fail "FIFO tree: exit status $rc (stderr: $err)"
printf '%s\n' "$out" | grep -q '^BLOCK  QK-SEC-003  src/bad.ts  ' || fail "FIFO tree: bad.ts not reported: $out"
[ "$(block_count)" -eq 1 ] || fail "FIFO tree: expected one BLOCK line: $out"
printf '%s\n' "$out" | tail -n 1 | grep -qx 'Tolvar: 2 file(s) scanned, 1 blocked, 1 violation(s).' ||
  fail "FIFO tree summary: $out"

# --changed-only reads the staged blob: a working-tree file replaced by a
# FIFO after staging neither blocks the scan nor hides the staged key.
fresh fifo-staged
repo || fail "git init"
mkdir -p "$root/src"
printf '%s\n' "$aws_line" >"$root/src/key.ts"
git -C "$root" add src/key.ts
rm "$root/src/key.ts"
mkfifo "$root/src/key.ts"
ci --changed-only --project-root "$root"
[ "$rc" -ne 124 ] || fail "ci --changed-only blocked on a FIFO"
[ "$rc" -eq 1 ] || fail "staged key behind a FIFO: exit status $rc: $out $err"
printf '%s\n' "$out" | grep -q '^BLOCK  QK-SEC-003  src/key.ts  ' || fail "staged key behind a FIFO: $out"

# A staged file whose name is not UTF-8 is found by its bytes and blocks the
# commit; the name is printed escaped.
fresh non-utf8
repo || fail "git init"
printf '%s\n' "$aws_line" >"$root/$(printf 'k\377.ts')"
git -C "$root" add -A
ci --changed-only --project-root "$root"
[ "$rc" -eq 1 ] || fail "non-UTF-8 staged name: exit status $rc: $out $err"
expected='BLOCK  QK-SEC-003  k\xff.ts  Tolvar: hardcoded secret detected (QK-SEC-003)'
[ "$(printf '%s\n' "$out" | grep -cxF "$expected")" -eq 1 ] || fail "non-UTF-8 staged name line: $out"

# Names holding a line break and terminal sequences cannot add lines or
# escape sequences to the report, staged or in the tree.
fresh hostile
repo || fail "git init"
printf '%s\n' "$aws_line" >"$root/$(printf 'a\nBLOCK  QK-FAKE  forged\033[2J.ts')"
printf '%s\n' "$aws_line" >"$root/$(printf 'b\033]0;title\007.ts')"
git -C "$root" add -A
for mode in --changed-only --report-only; do
  ci "$mode" --project-root "$root"
  [ "$(block_count)" -eq 2 ] || fail "hostile names ($mode): expected two BLOCK lines: $out"
  case "$out" in
    *"$esc"*) fail "hostile names ($mode): raw ESC byte in the output" ;;
  esac
  printf '%s\n' "$out" | grep -qF 'BLOCK  QK-SEC-003  a\nBLOCK  QK-FAKE  forged\x1b[2J.ts  ' ||
    fail "hostile names ($mode): escaped name missing: $out"
  printf '%s\n' "$out" | grep -q '^BLOCK  QK-FAKE' && fail "hostile names ($mode): a forged line got through"
done

# A project root that does not exist, or is a file, is an error.
fresh roots
printf 'export const a = 1;\n' >"$root/file.ts"
for bad in "$tmp/roots/nonexistent" "$root/file.ts"; do
  for extra in "" --changed-only; do
    ci $extra --project-root "$bad"
    [ "$rc" -eq 1 ] || fail "root $bad $extra: exit status $rc"
    case "$err" in
      "Error: "*"$bad"*) ;;
      *) fail "root $bad $extra: stderr '$err'" ;;
    esac
    case "$out" in
      *"file(s) scanned"*) fail "root $bad $extra: a scan was reported: $out" ;;
    esac
  done
done

# --changed-only outside a repository is an error; inside one with nothing
# staged it is a clean pass.
fresh no-repo
mkdir -p "$root/src"
printf '%s\n' "$sk_line" >"$root/src/bad.ts"
ci --changed-only --project-root "$root"
[ "$rc" -eq 1 ] || fail "--changed-only outside a repository: exit status $rc: $out"
case "$err" in
  "Error: "*) ;;
  *) fail "--changed-only outside a repository: stderr '$err'" ;;
esac
(cd "$root" && timeout "$wait_secs" "$bin" ci --changed-only >/dev/null 2>&1)
[ $? -eq 1 ] || fail "--changed-only outside a repository (current directory) did not exit 1"
repo || fail "git init"
ci --changed-only --project-root "$root"
[ "$rc" -eq 0 ] || fail "nothing staged: exit status $rc: $err"
[ "$out" = "$(printf '\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).')" ] || fail "nothing staged: $out"

# The reason column keeps the whole first sentence: the dot of ".env" inside
# the quoted path does not cut it.
fresh reason
mkdir -p "$root/src"
printf 'DB=x\n' >"$root/src/.env.production"
ci --project-root "$root"
[ "$rc" -eq 1 ] || fail "sensitive file: exit status $rc"
expected='BLOCK  QK-SEC-001  src/.env.production  '
expected+='Tolvar: write to sensitive file `src/.env.production` blocked (QK-SEC-001)'
printf '%s\n' "$out" | grep -qxF "$expected" || fail "sensitive file line: $out"

# Files are judged in parallel, yet the report is the one a single core
# writes: same lines, same order.
fresh order
for d in a b c d; do
  mkdir -p "$root/src/$d"
  for i in $(seq 1 60); do
    if [ $((i % 7)) -eq 0 ]; then printf '%s\n' "$sk_line" >"$root/src/$d/f$i.ts"
    else printf 'export const v%s = %s;\n' "$i" "$i" >"$root/src/$d/f$i.ts"; fi
  done
done
ci --report-only --project-root "$root"
all_cores="$out"
if command -v taskset >/dev/null 2>&1; then
  one_core="$(timeout "$wait_secs" taskset -c 0 "$bin" ci --report-only --project-root "$root" 2>/dev/null)"
  [ "$all_cores" = "$one_core" ] || fail "the parallel report differs from the one-core report"
fi
[ "$(printf '%s\n' "$all_cores" | grep -c '^BLOCK')" -eq 32 ] || fail "expected 32 blocked files: $all_cores"
sorted="$(printf '%s\n' "$all_cores" | grep '^BLOCK' | LC_ALL=C sort)"
[ "$(printf '%s\n' "$all_cores" | grep '^BLOCK')" = "$sorted" ] || fail "the report is not in byte order of the paths"

# A cloned repository's policy with a dotted key of 200,000 parts (the TOML
# library recursed per part until the stack ran out): refused before it is
# parsed, with the file named, and the default rules still judge.
fresh deep_policy
mkdir -p "$root/.tolvar" "$root/src"
python3 -c "print('a' + '.a' * 200000 + ' = 1')" >"$root/.tolvar/rules.toml"
printf '%s\n' "$aws_line" >"$root/src/keys.ts"
ci --report-only --project-root "$root"
[ "$rc" -lt 128 ] || fail "deep policy: killed by signal $((rc - 128))"
printf '%s\n' "$err" | grep -qF "could not parse $root/.tolvar/rules.toml (keys or values nested deeper than 128 levels" ||
  fail "deep policy: the refusal does not name the file: $err"
[ "$(block_count)" -eq 1 ] || fail "deep policy: the default rules did not judge: $out"
cp "$root/.tolvar/rules.toml" "$root/.tolvarrc"
ci --report-only --project-root "$root"
[ "$rc" -lt 128 ] || fail "deep .tolvarrc: killed by signal $((rc - 128))"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ci_inputs: all checks passed"
