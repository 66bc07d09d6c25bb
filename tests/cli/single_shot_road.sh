#!/usr/bin/env bash
# The single-shot road end to end on scripted bases (Claude Code's `-p` and
# Codex `exec`, the pipeline a base takes with TOLVAR_LEGACY_PIPELINE=1) whose answers are those of a competent model: the documents,
# the design tokens and a small real Node notes app with its tests. A good
# build reaches a passed gate report at the default bar, a verify.jsonl row
# for the tests, the API contract, the review report, the proof pack and a
# runtime proof that probes every contract route, item routes on a note it
# created. Its broken twins (a list route that answers 500, an item route
# that answers 500 on a real note, a failing test, a start that needs an
# undeclared dependency, a model that claims success and writes nothing)
# end with status 1, no success text, and the reason named.
# APP (the second argument) picks the app: "node" (the default) or "python",
# the same notes app on Python's standard library with item routes and
# `unittest` tests, run with no pytest on PATH so the project's own test
# runner must be found; or
# "ts", the TypeScript service on Express (tests/cli/lib/ts_app.sh).
set -u
bin="$1"
app="${2:-node}"
here="$(cd "$(dirname "$0")" && pwd)"
model="$here/../fixtures/notes_app/model.py"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export OPENAI_API_KEY=test-key ANTHROPIC_API_KEY=test-key TOLVAR_RETRY_BASE_MS=1 TOLVAR_CONTINUOUS=0 TOLVAR_LEGACY_PIPELINE=1
export TOLVAR_CODEX_BIN="$here/../fixtures/host/bin/codex" TOLVAR_CLAUDE_BIN="$here/../fixtures/host/bin/claude"
# npm stays off the network: `npm audit` and `npm install` answer at once.
export npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
mkdir -p "$HOME"
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 77; }
requirement="Build a small notes API in Node with GET and POST /api/notes and tests"
if [ "$app" = python ]; then
  requirement="Build a small notes API on Python's standard library with GET, POST, PATCH and DELETE /api/notes and unittest tests"
  source "$here/lib/notes_app_base.sh"
  without_pytest || { echo "FAIL: pytest is still on PATH"; exit 1; }
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$3" "$2" || fail "$1: missing in $(basename "$2"): $3"; }
hasnt() { grep -qF -- "$3" "$2" && fail "$1: unexpected in $(basename "$2"): $3"; }

# build NAME BACKEND VARIANT: one single-shot build of the model's VARIANT
# on BACKEND, in $work/NAME/notes; its status in $status.
build() {
  local name=$1 backend=$2 variant=$3
  proj="$work/$name/notes"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
  FAKE_BASE_RULES="$(python3 "$model" rules "$variant")" \
    FAKE_BASE_STEPS='{"--version":[{"out":"2.1.0 (Claude Code)"}],"*":[{"reply":"Done."}]}' \
    "$bin" run "$requirement" --backend "$backend" --mode auto --slug notes --project-root "$proj" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null
  status=$?
}

# good_build NAME [ROUTES]: delivered, and the runtime proof answered on
# every one of the contract's ROUTES (2 unless given).
good_build() {
  local name=$1 routes=${2:-2} out="$work/$1.out"
  [ "$status" -eq 0 ] || fail "$name: status $status, want 0 ($(tail -3 "$work/$name.err"))"
  python3 - "$proj" <<'PY' || fail "$name: the evidence of a delivered build is not all there"
import glob, json, os, sys
proj = sys.argv[1]
gate = json.load(open(os.path.join(proj, "output/notes-quality-gate.json")))
assert gate["passed"] is True and gate["total_score"] >= 90, ("gate", gate["total_score"])
rows = [json.loads(l) for l in open(os.path.join(proj, ".tolvar/audit/verify.jsonl")) if l.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] for r in rows), ("verify", rows)
paths = json.load(open(os.path.join(proj, ".tolvar/contracts/openapi.json")))["paths"]
assert {"get", "post"} <= set(paths.get("/api/notes", {})), ("contract", paths)
assert glob.glob(os.path.join(proj, "output/*-review-report.md")), "no review report"
packs = sorted(glob.glob(os.path.join(proj, "release/proof-pack-*.zip")), key=os.path.getmtime)
assert packs, "no proof pack"
# The pack carries the build/test record and the contract it was judged by.
import zipfile
names = set(zipfile.ZipFile(packs[-1]).namelist())
assert {".tolvar/audit/verify.jsonl", ".tolvar/contracts/openapi.json"} <= names, ("pack", sorted(names))
PY
  has "$name" "$out" "Delivery complete. The proof pack lives in \`release/\`."
  "$bin" verify --runtime --project-root "$proj" >"$work/$name.runtime" 2>&1 </dev/null
  local got=$?
  [ "$got" -eq 0 ] || fail "$name: verify --runtime status $got ($(tail -3 "$work/$name.runtime"))"
  has "$name" "$work/$name.runtime" "Route probes: $routes/$routes route(s) answered"
  has "$name" "$work/$name.runtime" "GET /api/notes → 200"
  python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "$name: the runtime proof did not probe every route"
import json, sys
proof = json.load(open(sys.argv[1]))
probed = {(r["method"], r["path"]) for r in proof["routes"] if r["ok"]}
assert proof["status"]["kind"] == "verified" and {("GET", "/api/notes"), ("POST", "/api/notes")} <= probed, proof
PY
}

# broken_build NAME REASON: status 1, no success text, the reason named.
broken_build() {
  local name=$1 reason=$2 out="$work/$1.out" err="$work/$1.err"
  [ "$status" -eq 1 ] || fail "$name: status $status, want 1"
  for text in "Delivery complete" "ready for human review" "[ok] delivered" "the director finished this build"; do
    hasnt "$name" "$out" "$text"
  done
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "$name: a proof pack was made"
  grep -qiF -- "$reason" "$out" "$err" || fail "$name: the reason is not named: $reason ($(tail -3 "$err"))"
}

if [ "$app" = ts ]; then
  source "$here/lib/ts_app.sh"
  ts_offline || { echo "skip: no npm cache for the TypeScript fixture's lock (set-up could not reach the registry)"; exit 77; }
  requirement="Build a small notes API in TypeScript on Express with GET, POST, PUT and DELETE /api/notes, a tsc build and tests"
  build claude-ts-good claude-code ts-good
  good_build claude-ts-good 5
  ts_delivered "$proj" || fail "claude-ts-good: not installed, typechecked, built, started and exercised as it ships"
  build codex-ts-item-500 codex ts-item-500
  broken_build codex-ts-item-500 "PUT /api/notes/1 → 500"
  build claude-ts-failing-test claude-code ts-failing-test
  broken_build claude-ts-failing-test "test"
  build codex-ts-type-error codex ts-type-error
  broken_build codex-ts-type-error "error TS2322"
  build claude-ts-undeclared-dep claude-code ts-undeclared-dep
  broken_build claude-ts-undeclared-dep "Cannot find module 'morgan'"
  [ "$failures" -eq 0 ] && echo "single-shot road (TypeScript): ok"
  exit "$failures"
fi

if [ "$app" = python ]; then
  build claude-py-good claude-code py-good
  good_build claude-py-good 5
  python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "claude-py-good: the item routes were not exercised on a created note"
import json, sys
routes = {(r["method"], r["path"]): r for r in json.load(open(sys.argv[1]))["routes"]}
for method in ("GET", "PATCH", "DELETE"):
    assert routes[(method, "/api/notes/1")]["ok"] and routes[(method, "/api/notes/1")]["record"] == "created", routes
PY
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "claude-py-good: the test row is not the project's unittest suite"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] and "unittest" in r["command"] for r in rows), rows
PY
  build codex-py-failing-test codex py-failing-test
  broken_build codex-py-failing-test "Build & test results: 0 of 1 steps passed"
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "codex-py-failing-test: no failing unittest row was recorded"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and not r["passed"] and not r["skipped"] and "unittest" in r["command"] for r in rows), rows
PY
  build codex-py-item-500 codex py-item-500
  broken_build codex-py-item-500 "PATCH /api/notes/1 → 500"
  [ "$failures" -eq 0 ] && echo "single-shot road (python): ok"
  exit "$failures"
fi

build claude-good claude-code good
good_build claude-good
build codex-good codex good
good_build codex-good

# The app with item routes: the runtime proof creates a note, reads it and deletes it.
build claude-items claude-code items
good_build claude-items 4
python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "claude-items: the item routes were not exercised on a created note"
import json, sys
routes = {(r["method"], r["path"]): r for r in json.load(open(sys.argv[1]))["routes"]}
for method in ("GET", "DELETE"):
    assert routes[(method, "/api/notes/1")]["ok"] and routes[(method, "/api/notes/1")]["record"] == "created", routes
PY

build claude-route-500 claude-code route-500
broken_build claude-route-500 "GET /api/notes"
build codex-item-500 codex item-500
broken_build codex-item-500 "DELETE /api/notes/1 → 500"
build claude-undeclared-dep claude-code undeclared-dep
broken_build claude-undeclared-dep "Cannot find module 'morgan'"
build codex-failing-test codex failing-test
broken_build codex-failing-test "test"
build codex-lazy codex lazy
broken_build codex-lazy "no real code"

[ "$failures" -eq 0 ] && echo "single-shot road: ok"
exit "$failures"
