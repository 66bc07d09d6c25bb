#!/usr/bin/env bash
# `verify --runtime` on a real Node dev server started through npm, and the
# dev server's whole process tree ended when tolvar itself is interrupted.
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fixtures="$(cd "$(dirname "$0")/../fixtures/proof/node_app" && pwd)"
work=$(mktemp -d)
cleanup() {
  [ -s "$work/server.pid" ] && kill -9 "$(cat "$work/server.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" NO_COLOR=1 npm_config_cache="$work/npm-cache" npm_config_offline=true \
  npm_config_update_notifier=false
unset LC_MESSAGES LANG LANGUAGE TOLVAR_LOG DEV_PORT DEV_MODE
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$(dirname "$0")/lib/wait.sh"
for tool in npm node curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

alive() { [ -e "/proc/$1" ] && ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
# gone PID: until PID has ended. The dev server never ends by itself, so a
# generous wait cannot pass one that was left running.
gone() { wait_until not alive "$1"; }
answers() { curl -s -o /dev/null --max-time 3 "http://localhost:$1/"; }
new_project() {  # DIR [vite]
  mkdir -p "$1/.tolvar/contracts"
  cp "$fixtures/server.js" "$1/"
  if [ "${2:-}" = vite ]; then
    printf '{"name":"p","private":true,"scripts":{"dev":"node server.js"},"devDependencies":{"vite":"5"}}\n' >"$1/package.json"
  else
    cp "$fixtures/package.json" "$1/"
  fi
  printf '{"paths": {"/": {}, "/users/{id}": {}}}' >"$1/.tolvar/contracts/openapi.json"
}

# --- a verified proof through the program's own detection (port 3000) ---------
# Whatever else may answer on 3000 on this machine is not this new project's
# server: the project's own is always started.
proj="$work/app"
new_project "$proj"
rm -f "$work/server.pid"
LC_ALL=en_US.UTF-8 DEV_PID_FILE="$work/server.pid" "$bin" verify --runtime --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null ||
  fail "verify --runtime: status $? ($(cat "$work/err"))"
proof="$proj/.tolvar/audit/runtime-proof.json"
grep -q '"kind": "verified"' "$proof" || fail "proof not verified: $(cat "$proof")"
grep -q '"path": "/users/1"' "$proof" || fail "the parameter route was not probed as /users/1"
grep -qF "Verified: app booted and answered" "$work/out" || fail "verify did not report the verified proof: $(cat "$work/out")"
[ -e "$proj/.tolvar/preview.pid" ] && fail "preview record left behind"
grep -q '"ready_ms": [1-9]' "$proof" || fail "ready_ms not above 0: $(cat "$proof")"
[ -s "$work/server.pid" ] || fail "the dev server never started"
gone "$(cat "$work/server.pid")" || fail "the dev server outlived the proof"

# --- a declared route the server lacks: booted, but not verified ---------------
missing="$work/missing"
new_project "$missing"
printf '{"paths": {"/": {}, "/users/{id}": {}, "/nope": {}}}' >"$missing/.tolvar/contracts/openapi.json"
rm -f "$work/server.pid"
LC_ALL=en_US.UTF-8 DEV_PID_FILE="$work/server.pid" "$bin" verify --runtime --project-root "$missing" >"$work/out" 2>"$work/err" </dev/null &&
  fail "verify --runtime exited 0 on a proof that is not verified"
grep -qF "the app is not verified" "$work/err" || fail "verify --runtime did not say why it failed: $(cat "$work/err")"
grep -q '"kind": "not_verified"' "$missing/.tolvar/audit/runtime-proof.json" ||
  fail "a missing route was verified: $(cat "$missing/.tolvar/audit/runtime-proof.json")"
grep -qF "Runtime not verified: 1 of 3 declared route(s) missing or failing: GET /nope → 404" "$work/out" ||
  fail "the missing route is not the reason: $(cat "$work/out")"
grep -q "Verified" "$work/out" && fail "a proof that failed says Verified: $(cat "$work/out")"
[ -s "$work/server.pid" ] && { gone "$(cat "$work/server.pid")" || fail "the dev server outlived the proof"; }

# --- a standard-library Python API with unittest tests, no pytest on PATH ------
# Its own server is started on a free port and every route it serves is
# probed with its method; a PATCH that answers 500 fails the proof.
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)
if [ -z "$python" ]; then
  echo "SKIP: python3 missing"
else
  tools="$work/py-bin"
  mkdir -p "$tools"
  ln -s "$python" "$tools/python3"
  ln -s "$(command -v curl)" "$tools/curl"
  api="$work/notes"
  cp -r "$(dirname "$fixtures")/python_api" "$api"
  # The architecture's API table names the routes and the create route's
  # shape: a note is created, changed and deleted through its own id.
  mkdir -p "$api/output"
  printf '%s\n' '# Architecture' '' '| Method | Path | Request | Response |' '|---|---|---|---|' \
    '| GET | /api/notes | - | `[Note]` |' '| POST | /api/notes | `{ text: string }` | `Note` |' \
    '| PATCH | /api/notes/:id | `{ text: string }` | `Note` |' '| DELETE | /api/notes/:id | - | 204 |' \
    >"$api/output/notes-architecture.md"
  PATH="$tools" LC_ALL=en_US.UTF-8 "$bin" verify --runtime --project-root "$api" >"$work/out" 2>"$work/err" </dev/null ||
    fail "verify --runtime (python api): status $? ($(cat "$work/out" "$work/err"))"
  grep -qF "[ok] test — \`python3 -m unittest discover -s tests\`" "$work/out" ||
    fail "the unittest suite did not run and pass: $(cat "$work/out")"
  grep -q '"kind": "verified"' "$api/.tolvar/audit/runtime-proof.json" ||
    fail "python api not verified: $(cat "$api/.tolvar/audit/runtime-proof.json")"
  for route in "GET /api/notes → 200" "POST /api/notes → 201" "PATCH /api/notes/1 → 200" "DELETE /api/notes/1 → 204"; do
    grep -qF "$route" "$work/out" || fail "route $route was not probed: $(cat "$work/out")"
  done
  grep -qF "http.server" "$work/out" && fail "a static file server stood in for the api: $(cat "$work/out")"
  NOTES_FAULT=patch PATH="$tools" LC_ALL=en_US.UTF-8 "$bin" verify --runtime --project-root "$api" >"$work/out" 2>&1 </dev/null
  grep -q '"kind": "not_verified"' "$api/.tolvar/audit/runtime-proof.json" ||
    fail "a PATCH answering 500 was verified: $(cat "$api/.tolvar/audit/runtime-proof.json")"
  grep -qF "PATCH /api/notes/1 → 500" "$work/out" || fail "the failing route is not named: $(cat "$work/out")"
fi

# --- interrupted: SIGINT, SIGTERM, SIGHUP or even SIGKILL end the dev server's group too
if answers 5173; then
  echo "SKIP: something already answers on 5173"
else
  # SIGKILL leaves tolvar no handler: the dev server's keeper ends the group.
  for signal in INT TERM HUP KILL; do
    p="$work/int-$signal"
    new_project "$p" vite
    rm -f "$work/server.pid"
    # A script's background job starts with SIGINT ignored; give it the default
    # back (SIGKILL has no action to set).
    reset=$signal
    [ "$signal" = KILL ] && reset=INT
    DEV_MODE=never DEV_PID_FILE="$work/server.pid" env --default-signal="$reset" \
      "$bin" verify --runtime --project-root "$p" >"$work/out" 2>&1 </dev/null &
    tolvar_pid=$!
    wait_until test -s "$work/server.pid"
    if [ ! -s "$work/server.pid" ]; then
      fail "SIG$signal: the dev server never started ($(cat "$work/out"))"
      kill -9 "$tolvar_pid" 2>/dev/null
      continue
    fi
    server=$(cat "$work/server.pid")
    kill -s "$signal" "$tolvar_pid"
    { wait "$tolvar_pid"; } 2>/dev/null
    status=$?
    [ "$status" -ne 0 ] || fail "SIG$signal: tolvar went on and exited 0"
    gone "$server" || fail "SIG$signal: the dev server outlived tolvar"
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "runtime proof: all checks passed"
