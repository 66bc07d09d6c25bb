#!/usr/bin/env bash
# The main job, offline: shows what the built program does today.
set -euo pipefail
bin="${1:-build/release/src/app/tolvar}"
echo "== $bin --version"
"$bin" --version
echo
echo "tolvar is being built area by area; see README.md for what works today."
