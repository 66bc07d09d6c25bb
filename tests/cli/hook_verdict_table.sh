#!/usr/bin/env bash
# The shared verdict table against `tolvar hook` run as a process; see
# hook_verdict_table.py. Usage: hook_verdict_table.sh <path to tolvar>
set -eu
exec python3 "$(dirname "${BASH_SOURCE[0]}")/hook_verdict_table.py" "$1"
