#!/usr/bin/env bash
# The hook as a base drives it, against disguised commands, odd payloads and
# links; see hook_governance.py. Usage: hook_governance.sh <path to tolvar>
set -eu
exec python3 "$(dirname "${BASH_SOURCE[0]}")/hook_governance.py" "$1"
