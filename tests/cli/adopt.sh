#!/usr/bin/env bash
# `tolvar adopt` end to end: the printed report over a real repository, an
# empty directory, a re-run, the interface language, and a repository that
# plants a link where the brief is written.
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
unset LC_MESSAGES LANG LANGUAGE TOLVAR_LOG TOLVAR_ADOPT_MAX_FILES
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME LOCALE ARGS...: runs the program in $here with no input; wants status 0.
run() {
  local name=$1 locale=$2
  shift 2
  (cd "$here" && env LC_ALL="$locale" "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null)
  local got=$?
  [ "$got" -eq 0 ] || fail "$name: status $got ($(cat "$work/err"))"
}
same() { diff -u "$work/expected" "$work/out" >"$work/diff" || { fail "$1"; cat "$work/diff"; }; }

# --- a Vite/React frontend over an Express backend, as a git repository -------
repo="$work/shop"
mkdir -p "$repo/src"
cat >"$repo/package.json" <<'JSON'
{"scripts": {"dev": "vite", "test": "vitest"}, "dependencies": {"express": "4", "react": "18"}, "devDependencies": {"vite": "5"}}
JSON
printf '%s\n' "const express = require('express');" "const app = express();" \
  "app.get('/api/items', (req, res) => res.json([]));" "app.post('/api/items', (req, res) => res.status(201).end());" \
  "app.listen(3001);" >"$repo/server.js"
printf '%s\n' "export const load = () => fetch('/api/items');" \
  "export const add = (x) => fetch('/api/items', { method: 'POST', body: x });" \
  "export const wish = (x) => fetch('/api/wishlist', { method: 'POST', body: x });" >"$repo/src/api.js"
: >"$repo/pnpm-lock.yaml"  # blank: names the package manager, indexes nothing
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.name=t -c user.email=t@t commit -qm init || fail "git fixture"

here="$repo"
run "adopt a repository" en_US.UTF-8 adopt
chunks=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["doc_count"])' \
  "$repo/.tolvar/project-source-index/source.bin" 2>/dev/null) || fail "no readable source index"
cat >"$work/expected" <<TEXT
Tolvar — existing project adopted (brownfield baseline established)
  workspace: $repo
  stack: node
  dev server: Vite dev server
  commands (use these, don't invent new ones):
    - install: \`pnpm install --frozen-lockfile --silent\`
    - test: \`pnpm run test\`
  API contract: 2 endpoint(s) derived from the routes the backend serves (written to .tolvar/contracts/ as the adopted baseline)
  frontend calls no served route answers (1; listed as gaps, not as contract):
    ! POST /api/wishlist (src/api.js)
  source index: 3 file(s) · ${chunks:-?} chunk(s) (written to .tolvar/project-source-index/)
  written:
    - .tolvar/project-source-index/source.bin
    - .tolvar/contracts/openapi.json
    - .tolvar/contracts/openapi.yaml
    - TOLVAR.md
    - .tolvar/adopt.json

Next: describe your requirement as usual — Tolvar will make incremental changes, not a rewrite. See TOLVAR.md for boundaries + commands.
TEXT
same "report of the repository"
grep -qxF -- '- **install**: `pnpm install --frozen-lockfile --silent`' "$repo/TOLVAR.md" || fail "brief lacks the install command"
grep -q '"operationId": "postApiItems"' "$repo/.tolvar/contracts/openapi.json" || fail "contract lacks postApiItems"
! grep -q 'wishlist' "$repo/.tolvar/contracts/openapi.json" || fail "a call the server lacks is in the contract"
[ -z "$(git -C "$repo" status --porcelain -- src server.js package.json)" ] || fail "adopt changed the project's source"

# Re-running is safe: the same report, the brief rewritten in place.
printf 'stale\n' >"$repo/TOLVAR.md"
run "adopt again" en_US.UTF-8 adopt .
# The path is shown as given; the first brief is a source file now.
sed -i "s|^  workspace: .*|  workspace: .|" "$work/expected"
grep -v '^  source index:' "$work/expected" >"$work/expected.rest"
grep -v '^  source index:' "$work/out" >"$work/out.rest"
diff -u "$work/expected.rest" "$work/out.rest" >/dev/null || fail "second report differs: $(cat "$work/out")"
grep -q '^  source index: 4 file(s) · ' "$work/out" || fail "second index line: $(grep 'source index' "$work/out")"
grep -q '^# TOLVAR.md — brownfield boundary brief$' "$repo/TOLVAR.md" || fail "brief not rewritten"

# --- an empty directory, adopted from inside it --------------------------------
here="$work/empty"
mkdir -p "$here"
run "adopt an empty directory" en_US.UTF-8 adopt
cat >"$work/expected" <<TEXT
Tolvar — this directory doesn't look like an existing project; a baseline marker was still written for later adoption.
  workspace: $here
  stack: none
  commands: none detected (confirm with the maintainer)
  API contract: 0 endpoint(s) derived from the routes the backend serves (no contract file written)
  source index: 0 file(s) · 0 chunk(s) (no index written)
  written:
    - TOLVAR.md
    - .tolvar/adopt.json
  skipped (fail-open, other steps unaffected):
    · no recognised manifest (Cargo.toml / package.json / pyproject.toml / go.mod / deno.json) — stack detection skipped; commands will be empty
    · no indexable source files found — project-source index skipped
    · no served backend routes found in source — adopted contract baseline is empty

Next: describe your requirement as usual — Tolvar will make incremental changes, not a rewrite. See TOLVAR.md for boundaries + commands.
TEXT
same "report of the empty directory"

# --- the interface language follows the locale ---------------------------------
zh_title=$(python3 -c '
import sys, tomllib
print(tomllib.load(open(sys.argv[1], "rb"))["adopt.title"])' "$src_dir/src/i18n/catalogs/zh-CN.toml" 2>/dev/null)
if [ -n "$zh_title" ]; then
  here="$work"
  run "adopt in Chinese" zh_CN.UTF-8 adopt "$repo"
  [ "$(head -n 1 "$work/out")" = "$zh_title" ] || fail "zh-CN heading: $(head -n 1 "$work/out")"
else
  echo "skip: python3 tomllib is not available for the zh-CN catalog check"
fi

# --- a planted link: the brief replaces it, never writes through it ------------
hostile="$work/hostile"
mkdir -p "$hostile"
printf 'export KEEP=1\n' >"$HOME/.bashrc"
ln -s "$HOME/.bashrc" "$hostile/TOLVAR.md"
here="$work"
run "adopt a repository with a linked brief" en_US.UTF-8 adopt --project-root "$hostile"
[ "$(cat "$HOME/.bashrc")" = "export KEEP=1" ] || fail "the link's target was written"
[ -L "$hostile/TOLVAR.md" ] && fail "the link is still in the brief's place"
grep -q 'generated by `tolvar adopt`' "$hostile/TOLVAR.md" || fail "the brief was not written in the project"

# --- a full disk (a file-size limit): the marker's old copy stays whole, exit 1 --
full="$work/full"
mkdir -p "$full/src"
printf 'export const a = 1;\n' >"$full/src/a.js"
here="$work"
run "adopt once" en_US.UTF-8 adopt --project-root "$full"
cp "$full/.tolvar/adopt.json" "$work/marker.before"
# Only the program runs under the limit; its words reach the file through a pipe.
(
  trap '' XFSZ
  ulimit -f 0
  cd "$work" && exec env LC_ALL=en_US.UTF-8 "$bin" adopt --project-root "$full" 2>&1 >/dev/null </dev/null
) | cat >"$work/err"
[ "${PIPESTATUS[0]}" -eq 1 ] || fail "adopt on a full disk did not fail"
grep -q "adoption not recorded: .tolvar/adopt.json could not be written" "$work/err" || fail "no failure said: $(cat "$work/err")"
cmp -s "$full/.tolvar/adopt.json" "$work/marker.before" || fail "the marker's old copy was not kept whole"
[ -s "$full/TOLVAR.md" ] || fail "the brief's old copy was emptied"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "adopt: all checks passed"
