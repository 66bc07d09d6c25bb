#!/usr/bin/env bash
# Every road that delivers ends the same way, on a scripted codex that writes
# a small real Node notes API (a dependency-free server, `node --test` tests
# and npm scripts): the director and the continuous session (and the
# single-shot pipeline they fall back to) leave the quality gate's report, a
# `verify.jsonl` row per build/test step run, the API contract of what was
# built, and, when the gate passed, the review report and the proof pack; a
# base that writes only documents ends with status 1 and no success text.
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
# npm stays off the network: `npm audit` and `npm install` answer at once.
export npm_config_offline=true npm_config_cache="$work/npm-cache"
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_NO_SEAT_BUILD
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() {
  local name=$1 want=$2
  shift 2
  "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(tail -5 "$work/err"))"
}
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }
hasnt() { grep -qF -- "$2" "$work/$1" && fail "unexpected in $1: $2"; }

# script FILE KIND: the fake codex's script. KIND "app" writes the notes API
# on its first work turn, "docs" only a README. The plan turn answers a
# one-step plan; forks judge with an accepting verdict.
script() {
  python3 - "$1" "$2" <<'PY'
import json, sys
path, kind = sys.argv[1], sys.argv[2]

APP = {
  "package.json": json.dumps({"name": "notes", "version": "1.0.0", "private": True, "type": "commonjs",
                               "scripts": {"start": "node server.js", "test": "node --test",
                                           "lint": "node --check server.js && node --check store.js",
                                           "build": "node --check server.js"}}, indent=2) + "\n",
  "store.js": "'use strict';\nconst notes = [];\nlet next = 1;\n"
              "function list() { return notes.slice(); }\n"
              "function add(text) {\n  if (typeof text !== 'string' || text.trim() === '') throw new Error('text is required');\n"
              "  const note = { id: next++, text: text.trim() };\n  notes.push(note);\n  return note;\n}\n"
              "module.exports = { list, add };\n",
  "server.js": "'use strict';\nconst http = require('node:http');\nconst store = require('./store');\n\n"
               "function send(res, status, body) {\n  res.writeHead(status, { 'content-type': 'application/json',\n"
               "    'Strict-Transport-Security': 'max-age=31536000', 'X-Content-Type-Options': 'nosniff',\n"
               "    'X-Frame-Options': 'DENY' });\n"
               "  res.end(JSON.stringify(body));\n}\n\n"
               "const server = http.createServer((req, res) => {\n"
               "  if (req.headers['x-forwarded-proto'] === 'http') {\n"
               "    res.writeHead(301, { location: 'https://' + req.headers.host + req.url });\n    return res.end();\n  }\n"
               "  if (req.method === 'GET' && req.url === '/api/notes') return send(res, 200, store.list());\n"
               "  if (req.method === 'POST' && req.url === '/api/notes') {\n    let raw = '';\n"
               "    req.on('data', (chunk) => { raw += chunk; });\n    req.on('end', () => {\n"
               "      try { send(res, 201, store.add(JSON.parse(raw || '{}').text)); }\n"
               "      catch { send(res, 400, { error: 'a note needs text' }); }\n    });\n    return undefined;\n  }\n"
               "  return send(res, 404, { error: 'not found' });\n});\n\n"
               "if (require.main === module) server.listen(Number(process.env.PORT) || 3000);\n"
               "module.exports = server;\n",
  "test/store.test.js": "'use strict';\nconst test = require('node:test');\nconst assert = require('node:assert');\n"
                        "const store = require('../store');\n\n"
                        "test('adds and lists a note', () => {\n  const note = store.add(' milk ');\n"
                        "  assert.strictEqual(note.text, 'milk');\n  assert.deepStrictEqual(store.list(), [note]);\n});\n\n"
                        "test('refuses an empty note', () => {\n  assert.throws(() => store.add('  '));\n});\n",
}
DOCS = {"README.md": "# Notes\n\nA notes API is planned here.\n"}
# The documents a competent base writes beside the code, when given.
import os
docs_dir = os.environ.get("ROAD_DOCS")
if docs_dir:
    for name in sorted(os.listdir(docs_dir)):
        APP["output/" + name] = open(os.path.join(docs_dir, name)).read()

def esc(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")

def turn(text, files=None):
    lines = ["expect method=turn/start",
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
    for name, body in (files or {}).items():
        lines.append("write %s %s" % (name, esc(body)))
        change = {"method": "item/completed", "params": {"threadId": "th-1", "turnId": "tu", "item": {
            "type": "fileChange", "id": "fc-" + name, "status": "completed",
            "changes": [{"path": name, "kind": {"type": "add"}, "diff": body}]}}}
        lines.append("send " + json.dumps(change))
    delta = {"method": "item/agentMessage/delta", "params": {"threadId": "th-1", "turnId": "tu", "itemId": "m", "delta": text}}
    lines.append("send " + json.dumps(delta))
    lines.append('send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}')
    return lines

plan = {"steps": [{"id": "s1", "title": "Build the notes API", "seat": "backend-engineer", "kind": "build",
                   "acceptance": "source-present", "depends_on": [], "evidence": []}],
        "risks": [], "open_questions": []}
verdict = {"role": "reviewer", "accepts": True, "blocking": [], "remediation": [], "advisory": [], "evidence": []}
out = ["== argv --version", "raw codex-cli 0.177.3\\n", "exit 0",
       "== argv login", "raw Logged in using an API key\\n", "exit 0",
       "== argv app-server",
       "expect method=initialize", 'send {"id":{{id}},"result":{"userAgent":"fake"}}',
       "expect method=initialized", "expect method=thread/start", "branch params.sandbox",
       "== when =read-only", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork"}}}',
       "expect method=turn/start",
       'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}',
       "branch params.input.0.text",
       "== when DURABLE project facts"] + turn("none")[2:] + [
       "== when *"] + turn(json.dumps(verdict))[2:] + [
       "== when =workspace-write",
       'send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}'] + turn(json.dumps(plan))
files = APP if kind == "app" else DOCS
out += turn("I built the notes API: server.js, store.js and its tests; `npm test` passes.", files)
for _ in range(16):
    out += turn("Done: the notes API is in place and its tests pass.")
open(path, "w").write("\n".join(out) + "\n")
PY
}

# A project whose owner set its quality bar at 80 (`.tolvarrc`), committed.
new_project() {
  local proj=$1
  mkdir -p "$proj"
  printf '[quality]\nthreshold = 80\n' >"$proj/.tolvarrc"
  git -C "$proj" init -q -b main && git -C "$proj" add -A && git -C "$proj" commit -q -m start
}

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
  ls "$proj"/output/*-review-report.md >/dev/null 2>&1 || fail "$name: no review report"
  ls "$proj"/release/proof-pack-*.zip >/dev/null 2>&1 || fail "$name: no proof pack in release/"
  [ -f "$proj/.tolvar/audit/security-scan.json" ] || fail "$name: no security scan"
  ls "$proj"/output/*-compliance-mapping.json >/dev/null 2>&1 || fail "$name: no compliance map"
}

# The three documents, research and plan from tolvar's own offline
# templates, with the API table naming what the app serves.
gen="$work/gen/notes"
new_project "$gen"
"$bin" run "Build a small notes API in Node with GET and POST /api/notes and tests" --mode auto --slug notes \
  --project-root "$gen" >/dev/null 2>&1 </dev/null
mkdir -p "$work/docs"
for doc in research prd architecture uiux execution-plan; do
  [ -f "$gen/output/notes-$doc.md" ] || { fail "the offline run wrote no $doc document"; continue; }
  cp "$gen/output/notes-$doc.md" "$work/docs/"
done
python3 - "$work/docs/notes-architecture.md" <<'PY'
import re, sys
path = sys.argv[1]
lines = [l for l in open(path).read().split("\n") if not re.match(r"\| *(TODO|GET|POST|PUT|PATCH|DELETE) *\| */api/", l)]
at = next(i for i, l in enumerate(lines) if re.match(r"\|[- |]+\|$", l))
lines[at + 1:at + 1] = ["| GET | /api/notes | - | `[{ id, text }]` | none | List notes |",
                        "| POST | /api/notes | `{ text }` | `{ id, text }` | none | Add a note |"]
open(path, "w").write("\n".join(lines))
PY
printf '5. FR-001, FR-002: list and add notes (GET and POST /api/notes), each with its test\n' \
  >>"$work/docs/notes-execution-plan.md"
export ROAD_DOCS="$work/docs"

# --- the director: a good build --------------------------------------------------
proj="$work/director/notes"
new_project "$proj"
export FAKE_DIR="$work/fake-director"
mkdir -p "$FAKE_DIR"
script "$FAKE_DIR/script" app
run "director good build" 0 run "Build a small notes API in Node with GET and POST /api/notes and tests" --backend codex --slug notes --project-root "$proj"
finished_with_evidence "$proj" director
delivered "$proj" director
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
