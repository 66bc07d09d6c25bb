#!/bin/sh
# Runs the real-base checks: the three base CLIs, driven as tolvar drives them,
# against a stub model on the loopback interface (stub_model.py), logged out
# and offline. Builds tolvar_real_bases_tests in BUILD_DIR (default
# build/release). The CLIs are installed from npm into BUILD_DIR/real-bases-npm
# (never into the user's global npm prefix) and put first on PATH; a check is
# skipped when its CLI is on PATH neither way. Set REAL_BASES_REINSTALL=1 to
# fetch the newest releases again. Arguments after BUILD_DIR go to the test
# program (e.g. --gtest_filter='WholeBuild.*'). The tests run in
# REAL_BASES_SHARDS parallel shards (default 4; 1 runs them in one process),
# each with its own home and temporary folder (every test makes its own root
# and the stub model its own loopback port); each shard's output is printed
# whole once all have ended, then one line of totals.
set -eu
build_dir=${1:-build/release}
[ $# -gt 0 ] && shift
cmake --build "$build_dir" --target tolvar_real_bases_tests

npm_dir=$build_dir/real-bases-npm
bin=$npm_dir/node_modules/.bin
if command -v npm >/dev/null 2>&1; then
  if [ "${REAL_BASES_REINSTALL:-0}" = 1 ] || [ ! -x "$bin/claude" ] || [ ! -x "$bin/codex" ] || [ ! -x "$bin/opencode" ]; then
    mkdir -p "$npm_dir"
    npm install --prefix "$npm_dir" --no-audit --no-fund @anthropic-ai/claude-code @openai/codex opencode-ai
  fi
else
  echo "npm is not installed: only CLIs already on PATH are checked" >&2
fi
[ -d "$bin" ] && PATH=$(cd "$bin" && pwd):$PATH && export PATH
for cli in claude codex opencode; do
  if command -v "$cli" >/dev/null 2>&1; then
    echo "$cli: $("$cli" --version 2>/dev/null | head -n 1) ($(command -v "$cli"))"
  else
    echo "$cli: not on PATH, its checks are skipped"
  fi
done
if [ "$(id -u)" = 0 ]; then
  echo "running as root: the single-shot drivers keep the CLIs' own permission checks, which claude accepts as root" \
       "(only the explicit TOLVAR_SKIP_PERMS=1 bypass is refused; see the NOTE lines)"
fi

# A throw-away home and temporary directory per shard under the system's
# temporary folder, outside every repository (never inside the build
# directory, whose checkout a test's git would otherwise climb to): no stored
# login or configuration is used. Git stops at the scratch folder, and the
# test program fences its own temporary root off as every test executable does.
scratch=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/real-bases-run.XXXXXX")" && pwd)
trap 'rm -rf "$scratch"' EXIT
shards=${REAL_BASES_SHARDS:-4}
case $shards in '' | *[!0-9]* | 0) echo "REAL_BASES_SHARDS must be a positive number, not '$shards'" >&2; exit 2 ;; esac
program=$build_dir/tests/real_bases/tolvar_real_bases_tests
started=$(date +%s)
shard=0
pids=
while [ "$shard" -lt "$shards" ]; do
  home=$scratch/$shard/home
  mkdir -p "$home" "$scratch/$shard/tmp"
  HOME=$home TMPDIR=$scratch/$shard/tmp XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache GIT_CEILING_DIRECTORIES=$scratch GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    "$program" --gtest_color=no "$@" >"$scratch/$shard.log" 2>&1 &
  pids="$pids $!"
  shard=$((shard + 1))
done
status=0
shard=0
for pid in $pids; do
  wait "$pid" || status=1
  shard=$((shard + 1))
done
shard=0
while [ "$shard" -lt "$shards" ]; do
  [ "$shards" -gt 1 ] && echo "===== shard $((shard + 1)) of $shards"
  cat "$scratch/$shard.log"
  shard=$((shard + 1))
done
# The totals of gtest's summary lines ("[  PASSED  ] 12 tests.") over the shards.
count() { cat "$scratch"/*.log | sed -n "s/^\[ *$1 *\] \([0-9][0-9]*\) tests\{0,1\}[.,].*/\1/p" | awk '{n += $1} END {print n + 0}'; }
echo "real bases: $(count PASSED) passed, $(count FAILED) failed, $(count SKIPPED) skipped in $shards shard(s)," \
  "$(($(date +%s) - started)) s"
exit "$status"
