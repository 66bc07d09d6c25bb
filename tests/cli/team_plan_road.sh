#!/usr/bin/env bash
# The plan the director's own prompt asks for, on a scripted codex, in an
# empty repository, as a table of builds on one ROAD (the second argument):
# "director" (the default) plans the team's six steps (the architect's
# contract first, the designer's tokens, QA's tests as their own step, the
# backend, the frontend and a review) and writes only each step's own files
# in its turn; "continuous" asks for no plan, so each phase's turn writes
# what its directive asks. A good build (Node or Python, each with item
# routes, on either road) is delivered with a gate passed at the default bar
# that sets aside what the plan never asked for, a test row in verify.jsonl,
# the contract, the review report, the proof pack and a runtime proof that
# created a record and read and deleted it. Each broken twin ends with
# status 1, no proof pack and its reason named: an item route that answers
# 500 on a real record, a failing test, a start that needs an undeclared
# dependency, and a model that claims its work and writes nothing.
# APP (the third argument) "ts" runs the TypeScript service on Express
# instead (real npm packages from the cache set-up filled, a `tsc` build,
# `npm start`), good and with its broken twins, one of them a type error.
set -u
bin="$1"
road="${2:-director}"
app="${3:-node}"
source "$(dirname "$0")/lib/scripted_codex.sh"
export ROAD_PLANNER=team
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 77; }
source "$here/lib/notes_app_base.sh"

node_req="Build a small notes API in Node with GET and POST /api/notes, a page and tests"
py_req="Build a small notes API on Python's standard library with GET, POST, PATCH and DELETE /api/notes and unittest tests"

# build NAME KIND WANT REQUIREMENT: one build on the road in a new empty repository.
build() {
  local name=$1 kind=$2 want=$3 requirement=$4
  proj="$work/$name/notes"
  new_project "$proj"
  export FAKE_DIR="$work/fake-$name"
  # Each build's success recipes go to a store of its own.
  export TOLVAR_RECIPES_DIR="$work/recipes-$name"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" "$kind"
  if [ "$road" = continuous ]; then
    TOLVAR_LEGACY_PIPELINE=1 run "$name" "$want" run "$requirement" --backend codex --continuous --mode auto --slug notes \
      --project-root "$proj"
  else
    run "$name" "$want" run "$requirement" --backend codex --slug notes --project-root "$proj"
  fi
}

# delivered NAME ROUTES...: the gate passed at the default bar on what the
# road asked for, a passing test row on record, the contract written from
# the architect's table, the review report and the pack made, and the
# runtime proof answered on every route, item routes on a record it created.
delivered() {
  local name=$1
  shift
  python3 - "$proj" "$road" "$app" "$@" <<'PY' || fail "$name: not delivered as the plan asked"
import glob, json, os, sys
proj, road, app, routes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
report = json.load(open(os.path.join(proj, "output/notes-quality-gate.json")))
assert report["passed"] is True and report["total_score"] >= 90, (report["total_score"], report["critical_failures"])
checks = {c["name"]: c for c in report["checks"]}
if road == "director":
    # The director's plan never asked for a research brief.
    assert checks["Research content"]["status"] == "n/a", checks["Research content"]
    assert "not asked for by this plan" in checks["Research content"]["details"], checks["Research content"]
assert checks["Architecture content"]["status"] == "passed", checks["Architecture content"]
if app == "ts":
    # The architecture declares no auth on purpose: no auth finding, neither
    # the coverage check nor our scan's missing-guard rule. A page calls only
    # routes the API has, and the item routes it never calls are no finding;
    # a build whose turns wrote no page has no frontend call to judge.
    auth = checks["Auth coverage"]
    assert auth["status"] == "n/a" and "declares no authentication" in auth["details"], auth
    urls = checks["API URL consistency"]
    if os.path.exists(os.path.join(proj, "public/app.js")):
        assert urls["status"] == "passed", urls
    else:
        assert urls["status"] == "n/a" and "no frontend calls the API" in urls["details"], urls
    sast = os.path.join(proj, ".tolvar/audit/sast-findings.json")
    guards = [f for f in json.load(open(sast)) if f["clause"] == "QK-ARCH-026"] if os.path.exists(sast) else []
    scan = checks.get("Pre-PR security scan")
    if guards and scan:
        assert "set aside: %d finding(s) of QK-ARCH-026" % len(guards) in scan["details"], scan
    # The review renders the gate's decision: the findings set aside are
    # shown with their reason and are not counted.
    reviews = glob.glob(os.path.join(proj, "output/*-review-report.md"))
    if guards and reviews:
        line = next(l for l in open(reviews[0]).read().splitlines() if "**Security scan**" in l)
        assert "set aside: %d finding(s) of QK-ARCH-026" % len(guards) in line, line
        if all(f["clause"] == "QK-ARCH-026" for f in json.load(open(sast))):
            assert "no findings" in line, line
paths = json.load(open(os.path.join(proj, ".tolvar/contracts/openapi.json")))["paths"]
assert {"get", "post"} <= set(paths["/api/notes"]), paths
rows = [json.loads(line) for line in open(os.path.join(proj, ".tolvar/audit/verify.jsonl")) if line.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] for r in rows), rows
assert glob.glob(os.path.join(proj, "output/*-review-report.md")), "no review report"
proof = json.load(open(os.path.join(proj, ".tolvar/audit/runtime-proof.json")))
assert proof["status"]["kind"] == "verified", proof
answered = {"%s %s" % (r["method"], r["path"]): r for r in proof["routes"] if r["ok"]}
for route in routes:
    assert route in answered, (route, proof["routes"])
    if route.endswith("/1"):
        assert answered[route]["record"] == "created", (route, answered[route])
PY
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 || fail "$name: no proof pack in release/"
  has out "Delivery complete. The proof pack lives in \`release/\`."
}

# withheld NAME REASON: no success text, no pack, the reason named.
withheld() {
  local name=$1 reason=$2
  for text in "the director finished this build" "Delivery complete" "ready for human review"; do hasnt out "$text"; done
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 && fail "$name: a proof pack was made"
  grep -qF -- "$reason" "$work/out" "$work/err" || fail "$name: the reason is not named: $reason ($(tail -3 "$work/err"))"
}

# recipes NAME WANT: the build's recipe store holds WANT recipes of the
# plan, and the learned line is told exactly when one was kept.
recipes() {
  local name=$1 want=$2 kept=0
  [ -s "$TOLVAR_RECIPES_DIR/recipes.jsonl" ] && kept=$(grep -c '"plan_skeleton"' "$TOLVAR_RECIPES_DIR/recipes.jsonl")
  [ "$kept" -eq "$want" ] || fail "$name: $kept success recipe(s) stored, $want wanted"
  local told=0
  grep -qF "[learned] Delivery passed" "$work/out" "$work/err" && told=1
  [ "$told" -eq $((want > 0)) ] || fail "$name: the learned line told: $told, recipes wanted: $want"
}

failing_test_row() {
  python3 - "$proj/.tolvar/audit/verify.jsonl" "$1" <<'PY' || fail "$2: no failing test row"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
assert any(r["step"] == "test" and not r["passed"] and not r["skipped"] and sys.argv[2] in r["command"] for r in rows), rows
PY
}

if [ "$app" = ts ]; then
  source "$here/lib/ts_app.sh"
  ts_offline || { echo "skip: no npm cache for the TypeScript fixture's lock (set-up could not reach the registry)"; exit 77; }
  ts_req="Build a small notes API in TypeScript on Express with GET, POST, PUT and DELETE /api/notes, a tsc build and tests"
  build ts-good ts-good 0 "$ts_req"
  delivered ts-good "GET /api/notes" "POST /api/notes" "GET /api/notes/1" "PUT /api/notes/1" "DELETE /api/notes/1"
  ts_delivered "$proj" || fail "ts-good: not installed, typechecked, built, started and exercised as it ships"
  [ "$road" = director ] && recipes ts-good 1
  build ts-item-500 ts-item-500 1 "$ts_req"
  withheld ts-item-500 "PUT /api/notes/1 → 500"
  build ts-failing ts-failing-test 1 "$ts_req"
  withheld ts-failing "test"
  failing_test_row "npm run test" ts-failing
  build ts-type-error ts-type-error 1 "$ts_req"
  withheld ts-type-error "error TS2322"
  build ts-undeclared-dep ts-undeclared-dep 1 "$ts_req"
  withheld ts-undeclared-dep "Cannot find module 'morgan'"
  [ "$failures" -eq 0 ] && echo "team plan road ($road, TypeScript): ok"
  exit "$failures"
fi

build node-good items 0 "$node_req"
delivered node-good "GET /api/notes" "POST /api/notes" "GET /api/notes/1" "DELETE /api/notes/1"
if [ "$road" = director ]; then
  has out "Tolvar — the director finished this build."
  # The contract came first, before any code was on disk.
  grep -qF "team · verify contract-written" "$work/err" "$work/out" || fail "node-good: the contract step was not judged on the contract"
  recipes node-good 1
fi

build node-item-500 item-500 1 "$node_req"
withheld node-item-500 "DELETE /api/notes/1 → 500"
# The plan settled clean; only the runtime proof withheld it: no recipe.
[ "$road" = director ] && recipes node-item-500 0

build node-failing failing-test 1 "$node_req"
withheld node-failing "test"
failing_test_row "" node-failing
# The gate judged the build: it is named, with its score, as what held it.
hasnt out "before anything could be judged"
[ "$road" = continuous ] && has out "Quality gate NOT passed ("

build node-undeclared-dep undeclared-dep 1 "$node_req"
withheld node-undeclared-dep "Cannot find module 'morgan'"
[ "$road" = director ] && recipes node-undeclared-dep 0

build node-lazy docs 1 "$node_req"
withheld node-lazy "Error: \`tolvar run\`"

# The Python app on both roads.
if without_pytest; then
  build py-good py-good 0 "$py_req"
  delivered py-good "GET /api/notes" "POST /api/notes" "GET /api/notes/1" "PATCH /api/notes/1" "DELETE /api/notes/1"
  build py-item-500 py-item-500 1 "$py_req"
  withheld py-item-500 "PATCH /api/notes/1 → 500"
  build py-failing py-failing-test 1 "$py_req"
  withheld py-failing "test"
  failing_test_row unittest py-failing
else
  fail "pytest is still on PATH"
fi

[ "$failures" -eq 0 ] && echo "team plan road ($road): ok"
exit "$failures"
