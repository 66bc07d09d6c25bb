#!/usr/bin/env bash
# `tolvar knowledge-manage` run by the built program in a scratch project:
# the add/list/search/rm lines, errors as one "Error: " block with status 1.
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
mkdir -p "$HOME" "$work/proj/.git" "$work/proj/docs"
unset TOLVAR_LOG
proj=$(cd "$work/proj" && pwd -P)
cd "$proj" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '# Guide\nUse the retry policy.\n' >docs/guide.md
"$bin" knowledge-manage add docs/guide.md >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 0 ] || fail "add status: $(cat "$work/err")"
printf "[ok] Added knowledge 'guide'.\n  Files copied: 1\n  → %s\n" "$proj/knowledge/custom/guide" >"$work/want"
cmp -s "$work/out" "$work/want" || fail "add output: $(cat "$work/out")"
cmp -s docs/guide.md knowledge/custom/guide/guide.md || fail "file not copied"
grep -q '"source": "docs/guide.md"' .tolvar/knowledge.json || fail "source not kept as typed"

out=$("$bin" knowledge-manage ls 2>&1)
[ "$out" == "Custom knowledge (1):
  • guide (1 files) ← docs/guide.md" ] || fail "list: $out"
out=$("$bin" knowledge-manage search RETRY 2>&1)
[ "$out" == "Search results for 'RETRY' (1):
  [  1] $proj/knowledge/custom/guide/guide.md — Use the retry policy...." ] || fail "search: $out"

# Errors: status 1, one Error block, nothing created.
for args in "add docs/guide.md --name ../x" "add docs/guide.md --name a/b" "add docs/guide.md --name C:" \
  "rm missing"; do
  # shellcheck disable=SC2086
  "$bin" knowledge-manage $args >"$work/out" 2>"$work/err" </dev/null
  status=$?
  [ $status -eq 1 ] || fail "$args: status $status"
  [ "$(grep -c '^Error: ' "$work/err")" -eq 1 ] || fail "$args: $(cat "$work/err")"
done
# A word that is no action is a usage error (status 2) that names the actions.
"$bin" knowledge-manage ADD docs/guide.md >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 2 ] || fail "ADD: not a usage error"
grep -qF "[possible values: add, list, search, remove]" "$work/err" || fail "ADD: $(cat "$work/err")"
grep -qF "tip: a similar value exists: 'add'" "$work/err" || fail "ADD: no tip: $(cat "$work/err")"
"$bin" knowledge-manage add docs/guide.md --name "" >/dev/null 2>"$work/err" </dev/null
[ $? -eq 1 ] || fail "empty name accepted"
grep -q '^Error: unsafe name `` — must be a single path component' "$work/err" || fail "empty name: $(cat "$work/err")"
[ -e knowledge/x ] && fail "../x created a directory"
[ -e knowledge/custom/a ] && fail "a/b created a directory"

# A linked knowledge/custom is refused and nothing lands behind it.
mkdir -p "$work/elsewhere" "$work/p2/.git/" "$work/p2/knowledge"
ln -s "$work/elsewhere" "$work/p2/knowledge/custom"
"$bin" knowledge-manage add "$proj/docs/guide.md" --project-root "$work/p2" >/dev/null 2>"$work/err" </dev/null
[ $? -eq 1 ] || fail "linked custom directory accepted"
grep -q "knowledge/custom\`: it is a symbolic link" "$work/err" || fail "link not named: $(cat "$work/err")"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "wrote behind the link"

"$bin" knowledge-manage rm guide >"$work/out" 2>&1
[ "$(cat "$work/out")" == "[ok] Removed knowledge 'guide'." ] || fail "rm: $(cat "$work/out")"
[ -e knowledge/custom/guide ] && fail "set directory left"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "knowledge_manage: all checks passed"
