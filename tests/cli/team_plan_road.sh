#!/usr/bin/env bash
# The director on the plan its own prompt asks for: a scripted codex that
# plans the team's six steps (the architect's contract first, the designer's
# tokens, QA's tests as their own step, the backend, the frontend and a
# review) and writes only each step's own files in its turn, in an empty
# repository. A good build, Node or Python, is delivered with a gate passed
# at the default bar that sets aside what the plan never asked for; a
# failing test, or a model that claims its steps and writes nothing, ends
# with status 1 and no proof pack.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fake="$here/../fixtures/host/session/fake_lines.py"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export TOLVAR_CODEX_BIN="$fake" OPENAI_API_KEY=test-key TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS=120
export npm_config_offline=true npm_config_cache="$work/npm-cache" ROAD_PLANNER=team
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_NO_SEAT_BUILD ROAD_DOCS
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }
hasnt() { grep -qF -- "$2" "$work/$1" && fail "unexpected in $1: $2"; }

source "$here/lib/notes_app_base.sh"

# director NAME KIND WANT REQUIREMENT: one director run in a new empty repository.
director() {
  local name=$1 kind=$2 want=$3 requirement=$4
  proj="$work/$name/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-$name"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" "$kind"
  "$bin" run "$requirement" --backend codex --slug notes --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(tail -5 "$work/err"))"
}

# delivered NAME: the gate passed at the default bar on what the plan asked
# for, the research brief it never asked for set aside, the contract written
# from the architect's table, a passing test row on record and the pack made.
delivered() {
  local name=$1
  python3 - "$proj"/output/notes-quality-gate.json "$proj/.tolvar/contracts/openapi.json" \
    "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "$name: not delivered as the plan asked"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["passed"] is True and report["total_score"] >= 90, (report["total_score"], report["critical_failures"])
checks = {c["name"]: c for c in report["checks"]}
assert checks["Research content"]["status"] == "n/a", checks["Research content"]
assert "not asked for by this plan" in checks["Research content"]["details"], checks["Research content"]
assert checks["Architecture content"]["status"] == "passed", checks["Architecture content"]
paths = json.load(open(sys.argv[2]))["paths"]
assert {"get", "post"} <= set(paths["/api/notes"]), paths
rows = [json.loads(line) for line in open(sys.argv[3]) if line.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] for r in rows), rows
PY
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 || fail "$name: no proof pack in release/"
  has out "Tolvar — the director finished this build."
}

withheld() {
  local name=$1
  for text in "the director finished this build" "Delivery complete" "ready for human review"; do hasnt out "$text"; done
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "$name: a proof pack was made"
}

node_req="Build a small notes API in Node with GET and POST /api/notes, a page and tests"
py_req="Build a small notes API on Python's standard library with GET and POST /api/notes and unittest tests"

director node-good app 0 "$node_req"
delivered node-good
# The contract came first, before any code was on disk.
grep -qF "team · verify contract-written" "$work/err" "$work/out" || fail "node-good: the contract step was not judged on the contract"

director node-failing failing-test 1 "$node_req"
withheld node-failing
python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "node-failing: no failing test row"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and not r["passed"] and not r["skipped"] for r in rows), rows
PY

director node-lazy docs 1 "$node_req"
withheld node-lazy

if without_pytest; then
  director py-good py-good 0 "$py_req"
  delivered py-good
  director py-failing py-failing-test 1 "$py_req"
  withheld py-failing
else
  fail "pytest is still on PATH"
fi

[ "$failures" -eq 0 ] && echo "team plan road: ok"
exit "$failures"
