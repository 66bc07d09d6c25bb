#!/usr/bin/env bash
# Fills tests/tools/ts-npm-cache, an npm cache holding every package of the
# TypeScript fixture app's lock (tests/fixtures/notes_app/tsapp), so the road
# tests install that app with `npm ci --offline` and never reach the
# registry. Stamped with the lock's digest: a changed lock fills it anew, an
# unchanged one costs nothing. The tests read the stamp the same way
# (tests/cli/lib/ts_app.sh) and skip their TypeScript rows without it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lock="$root/tests/fixtures/notes_app/tsapp/package-lock.json"
cache="$root/tests/tools/ts-npm-cache"
digest=$(sha256sum "$lock" | cut -d' ' -f1)
[ "$(cat "$cache/lock.sha256" 2>/dev/null)" = "$digest" ] && exit 0
command -v npm >/dev/null || { echo "ts_fixture_cache: npm is not installed" >&2; exit 1; }
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
cp "$root/tests/fixtures/notes_app/tsapp/package.json" "$lock" "$seed/"
rm -rf "$cache"
# No install scripts: the cache is what is wanted, not a working tree.
(cd "$seed" && timeout 300 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error --cache "$cache")
echo "$digest" >"$cache/lock.sha256"
