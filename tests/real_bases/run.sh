#!/bin/sh
# Runs the real-base session checks: builds tolvar_real_bases_tests in BUILD_DIR
# (default build/release) and runs it with a throw-away HOME, so no stored login
# is used. Each check is skipped when its CLI is not on PATH; put the CLIs on
# PATH first (e.g. npm install -g @openai/codex opencode-ai @anthropic-ai/claude-code).
set -eu
build_dir=${1:-build/release}
cmake --build "$build_dir" --target tolvar_real_bases_tests
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  "$build_dir/tests/real_bases/tolvar_real_bases_tests" --gtest_color=no
