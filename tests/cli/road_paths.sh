#!/usr/bin/env bash
# Every road that delivers ends the same way, on a scripted codex that writes
# a small real Node notes API (a dependency-free server, `node --test` tests
# and npm scripts): the director and the continuous session (and the
# single-shot pipeline they fall back to) leave the quality gate's report, a
# `verify.jsonl` row per build/test step run, the API contract of what was
# built, and, when the gate passed, the review report and the proof pack; a
# base that writes only documents ends with status 1 and no success text.
# APP (the second argument), "python", runs the director and the continuous
# session instead on the same notes app on Python's standard library with
# `unittest` tests and no pytest on PATH: a good build delivers on both, a
# failing suite ends with status 1.
set -u
bin="$1"
app="${2:-node}"
source "$(dirname "$0")/lib/scripted_codex.sh"

source "$here/lib/notes_app_base.sh"

# finished_with_evidence PROJ: what every delivering road leaves on disk.
finished_with_evidence() {
  local proj=$1 name=$2
  ls "$proj"/output/*-quality-gate.json >/dev/null 2>&1 || fail "$name: no quality gate report"
  ls "$proj"/output/*-quality-gate.md >/dev/null 2>&1 || fail "$name: no quality gate markdown"
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "$name: verify.jsonl holds no passing test row"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
assert any(r.get("step") == "test" and r.get("passed") and not r.get("skipped") for r in rows), rows
PY
  python3 - "$proj/.tolvar/contracts/openapi.json" <<'PY' || fail "$name: the contract misses the served routes"
import json, sys
paths = json.load(open(sys.argv[1]))["paths"]
assert "/api/notes" in paths and {"get", "post"} <= set(paths["/api/notes"]), paths
PY
}

delivered() {
  local proj=$1 name=$2
  python3 - "$proj"/output/*-quality-gate.json <<'PY' || fail "$name: the gate report did not pass at the default bar"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["passed"] is True and report["total_score"] >= 90, report["total_score"]
PY
  ls "$proj"/output/*-review-report.md >/dev/null 2>&1 || fail "$name: no review report"
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 || fail "$name: no proof pack in release/"
  python3 - "$proj" <<'PY' || fail "$name: the proof pack lacks the build/test record or the contract"
import glob, os, sys, zipfile
packs = sorted(glob.glob(os.path.join(sys.argv[1], "release/proof-pack-*.zip")), key=os.path.getmtime)
names = set(zipfile.ZipFile(packs[-1]).namelist())
assert {".tolvar/audit/verify.jsonl", ".tolvar/contracts/openapi.json"} <= names, sorted(names)
PY
  [ -f "$proj/.tolvar/audit/security-scan.json" ] || fail "$name: no security scan"
  ls "$proj"/output/*-compliance-mapping.json >/dev/null 2>&1 || fail "$name: no compliance map"
}

# py_items_exercised NAME: `verify --runtime` answered on all five routes of
# the Python app, its item routes on a note it created, not an unknown id.
py_items_exercised() {
  "$bin" verify --runtime --project-root "$proj" >"$work/runtime" 2>&1 </dev/null || fail "$1: verify --runtime failed ($(tail -3 "$work/runtime"))"
  has runtime "Route probes: 5/5 route(s) answered"
  python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "$1: the runtime proof did not exercise every route on a created note"
import json, sys
proof = json.load(open(sys.argv[1]))
assert proof["status"]["kind"] == "verified", proof
probed = {(r["method"], r["path"]): r for r in proof["routes"] if r["ok"]}
assert {("GET", "/api/notes"), ("POST", "/api/notes")} <= set(probed), proof
for method in ("GET", "PATCH", "DELETE"):
    assert probed[(method, "/api/notes/1")]["record"] == "created", proof
PY
}

make_road_docs "$work"

if [ "$app" = python ]; then
  without_pytest || { echo "FAIL: pytest is still on PATH"; exit 1; }
  requirement="Build a small notes API on Python's standard library with GET, POST, PATCH and DELETE /api/notes and unittest tests"
  proj="$work/director-py/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-director-py"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" py-good
  run "director python good build" 0 run "$requirement" --backend codex --slug notes --project-root "$proj"
  finished_with_evidence "$proj" director-py
  delivered "$proj" director-py
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "director-py: the test row is not the project's unittest suite"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] and "unittest" in r["command"] for r in rows), rows
PY
  has out "Tolvar — the director finished this build."
  py_items_exercised director-py

  proj="$work/director-py-failing/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-director-py-failing"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" py-failing-test
  run "director python failing test" 1 run "$requirement" --backend codex --slug notes --project-root "$proj"
  for text in "the director finished this build" "Delivery complete" "ready for human review"; do hasnt out "$text"; done
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "director python failing test: a proof pack was made"
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "director python failing test: no failing unittest row was recorded"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and not r["passed"] and not r["skipped"] and "unittest" in r["command"] for r in rows), rows
PY
  # The continuous session on the same Python app, gates approved by the auto tier.
  proj="$work/continuous-py/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-continuous-py"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" py-good
  TOLVAR_LEGACY_PIPELINE=1 run "continuous python good build" 0 run "$requirement" --backend codex --continuous --mode auto --slug notes --project-root "$proj"
  finished_with_evidence "$proj" continuous-py
  delivered "$proj" continuous-py
  has out "Delivery complete. The proof pack lives in \`release/\`."
  python3 - "$proj/.tolvar/audit/verify.jsonl" <<'PY' || fail "continuous-py: the test row is not the project's unittest suite"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] and "unittest" in r["command"] for r in rows), rows
PY
  py_items_exercised continuous-py

  [ "$failures" -eq 0 ] && echo "road paths (python): ok"
  exit "$failures"
fi

# --- the director: a good build --------------------------------------------------
proj="$work/director/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-director"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" app
run "director good build" 0 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --slug notes --project-root "$proj"
finished_with_evidence "$proj" director
delivered "$proj" director
python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "director: the runtime proof did not probe every route"
import json, sys
proof = json.load(open(sys.argv[1]))
probed = {(r["method"], r["path"]) for r in proof["routes"] if r["ok"]}
assert proof["status"]["kind"] == "verified" and {("GET", "/api/notes"), ("POST", "/api/notes")} <= probed, proof
PY
has out "Tolvar — the director finished this build."
has out "Delivery complete. The proof pack lives in \`release/\`."

hasnt out "withheld"
[ -f "$proj/.tolvar/run.lock" ] && fail "director: the run lock was left behind"

# --- the director: a base that writes only a README ------------------------------
proj="$work/director-docs/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-director-docs"
mkdir -p "$FAKE_DIR"
ROAD_DOCS= script "$FAKE_DIR/script" docs
run "director docs only" 1 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --slug notes --project-root "$proj"
for text in "the director finished this build" "Delivery complete" "ready for human review" "[ok] delivered"; do hasnt out "$text"; done
has err "Error: \`tolvar run\`"
ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "director docs only: a proof pack was made"

# --- the director: a base that writes only the design tokens ---------------------
proj="$work/director-tokens/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-director-tokens"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" tokens
run "director tokens only" 1 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --slug notes --project-root "$proj"
for text in "the director finished this build" "Delivery complete" "ready for human review" "[ok] delivered"; do hasnt out "$text"; done
has err "Error: \`tolvar run\`"
[ -f "$proj/public/tokens/design-tokens.css" ] || fail "director tokens only: the tokens were not written"
has err "0 source file(s) on disk"
ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "director tokens only: a proof pack was made"

# --- the director: a list route that answers 500 while the tests pass ------------
proj="$work/director-500/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-director-500"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" route-500
run "director route 500" 1 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --slug notes --project-root "$proj"
for text in "the director finished this build" "Delivery complete" "ready for human review"; do hasnt out "$text"; done
has err "GET /api/notes → 500"
ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "director route 500: a proof pack was made"
python3 - "$proj/.tolvar/audit/runtime-proof.json" <<'PY' || fail "director route 500: the runtime proof does not record the failed route"
import json, sys
proof = json.load(open(sys.argv[1]))
assert proof["status"]["kind"] == "not_verified", proof
assert any(r["path"] == "/api/notes" and r["method"] == "GET" and r["status"] == 500 for r in proof["routes"]), proof
PY

# --- the continuous session, gates approved by the auto tier ---------------------
proj="$work/continuous/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-continuous"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" app
TOLVAR_LEGACY_PIPELINE=1 run "continuous good build" 0 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --continuous --mode auto --slug notes --project-root "$proj"
finished_with_evidence "$proj" continuous
delivered "$proj" continuous
has out "Delivery complete. The proof pack lives in \`release/\`."
hasnt out "withheld"

# --- the continuous session on a base that writes only a README -----------------
proj="$work/continuous-docs/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-continuous-docs"
mkdir -p "$FAKE_DIR"
ROAD_DOCS= script "$FAKE_DIR/script" docs
TOLVAR_LEGACY_PIPELINE=1 run "continuous docs only" 1 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --continuous --mode auto --slug notes --project-root "$proj"
for text in "Delivery complete" "pipeline complete" "[ok] delivered"; do hasnt out "$text"; done
ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "continuous docs only: a proof pack was made"

[ "$failures" -eq 0 ] && echo "road paths: ok"
exit "$failures"
