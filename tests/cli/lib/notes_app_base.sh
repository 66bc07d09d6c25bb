# The scripted codex of the road scripts and the paths benchmark: a session
# (app server) that plans one build step, writes a small real Node notes API
# (a dependency-free server, `node --test` tests and npm scripts) or only a
# README, and accepts in every read-only fork. Source it; it defines
# `script` and `new_project`. ROAD_MODEL_MS, when set, makes the base take
# that long before each answer, as a model would.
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

MODEL_MS = int(os.environ.get("ROAD_MODEL_MS") or 0)

def turn(text, files=None):
    lines = ["expect method=turn/start",
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
    if MODEL_MS:
        lines.append("sleep %d" % MODEL_MS)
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


# make_road_docs WORK: the three documents, research and plan from tolvar's
# own offline templates (run with $bin), with the API table naming what the
# app serves, in WORK/docs; exported as ROAD_DOCS for `script`.
make_road_docs() {
  local work=$1 gen="$1/gen/notes" doc
  new_project "$gen"
  "$bin" run "Build a small notes API in Node with GET and POST /api/notes and tests" --mode auto --slug notes \
    --project-root "$gen" >/dev/null 2>&1 </dev/null
  mkdir -p "$work/docs"
  for doc in research prd architecture uiux execution-plan; do
    [ -f "$gen/output/notes-$doc.md" ] || { echo "the offline run wrote no $doc document" >&2; return 1; }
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
}
