#!/bin/sh
# Runs the real-base checks: the three base CLIs, driven as tolvar drives them,
# against a stub model on the loopback interface (stub_model.py), logged out
# and offline. Builds tolvar_real_bases_tests in BUILD_DIR (default
# build/release). The CLIs are installed from npm into BUILD_DIR/real-bases-npm
# (never into the user's global npm prefix) and put first on PATH; a check is
# skipped when its CLI is on PATH neither way. Set REAL_BASES_REINSTALL=1 to
# fetch the newest releases again. Arguments after BUILD_DIR go to the test
# program (e.g. --gtest_filter='WholeBuild.*').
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

# A throw-away home and temporary directory under the system's temporary
# folder, outside every repository (never inside the build directory, whose
# checkout a test's git would otherwise climb to): no stored login or
# configuration is used. Git stops at the scratch folder, and the test
# program fences its own temporary root off as every test executable does.
scratch=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/real-bases-run.XXXXXX")" && pwd)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp"
HOME=$scratch/home TMPDIR=$scratch/tmp XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share \
  XDG_CACHE_HOME=$scratch/home/.cache GIT_CEILING_DIRECTORIES=$scratch \
  "$build_dir/tests/real_bases/tolvar_real_bases_tests" --gtest_color=no "$@"
