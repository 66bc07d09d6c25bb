# The shared set-up of the end-to-end scripts that drive `tolvar run --backend
# codex` against the scripted codex app server
# (tests/fixtures/host/session/fake_lines.py, its script in $FAKE_DIR/script):
# a fresh work folder and home, removed at the end unless KEEP is set; git
# stopped at the work folder; the fake codex logged in with a key; npm kept
# off the network (`npm audit` and `npm install` answer at once); the run
# switches of the caller's shell cleared; and the checks the scripts share.
# Source it with `bin` set to the program under test. It defines `here` (the
# script's folder), `fake`, `work` and `failures`, and `fail`, `run`, `has`,
# `hasnt` (also `lacks`) and `json_field`.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
fake="$here/../fixtures/host/session/fake_lines.py"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export TOLVAR_CODEX_BIN="$fake" OPENAI_API_KEY=test-key TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120
export npm_config_offline=true npm_config_cache="$work/npm-cache"
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_NO_SEAT_BUILD
unset ROAD_DOCS ROAD_PLANNER
source "$here/lib/checks.sh"
lacks() { hasnt "$@"; }
json_field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"; }
