#!/usr/bin/env bash
# A quick change to an adopted repository: a small real Node notes API (a git
# repository made here) is adopted, then `tolvar quick` asks a scripted codex
# for a health route; the base adds the route and its test. The lean lane's
# gate passes and the new route reaches the API contract.
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
model="$here/../fixtures/notes_app/model.py"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
export OPENAI_API_KEY=test-key TOLVAR_RETRY_BASE_MS=1 TOLVAR_CONTINUOUS=0 TOLVAR_LEGACY_PIPELINE=1
export TOLVAR_CODEX_BIN="$here/../fixtures/host/bin/codex"
export npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
mkdir -p "$HOME"
# Whatever a base writes outside the project lands in the temporary root.
cd "$work" || exit 1
command -v node >/dev/null && command -v npm >/dev/null || { echo "skip: node and npm are needed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The existing repository: the notes API with its tests, no tolvar state.
repo="$work/notes"
mkdir -p "$repo"
cp -r "$here/../fixtures/notes_app/app/." "$repo/"
git -C "$repo" init -q -b main && git -C "$repo" add -A && git -C "$repo" commit -qm "notes API" || fail "git fixture"

"$bin" adopt --project-root "$repo" >"$work/adopt.out" 2>"$work/adopt.err" </dev/null ||
  fail "adopt: status $? ($(tail -3 "$work/adopt.err"))"

# The change a competent model makes: one route in server.js and its test.
rules=$(python3 - "$repo" "$model" <<'PY'
import json, os, subprocess, sys
repo, model = sys.argv[1], sys.argv[2]
server = open(os.path.join(repo, "server.js")).read()
route = "  if (pathname === '/api/notes' && req.method === 'GET') return send(res, 200, store.list());\n"
assert route in server
server = server.replace(route, route + "  if (pathname === '/api/health' && req.method === 'GET') return send(res, 200, { status: 'ok' });\n")
test = """'use strict';

const test = require('node:test');
const assert = require('node:assert');
const server = require('../server');

test('GET /api/health answers ok', async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const res = await fetch(`http://127.0.0.1:${server.address().port}/api/health`);
    assert.strictEqual(res.status, 200);
    assert.deepStrictEqual(await res.json(), { status: 'ok' });
  } finally {
    server.close();
  }
});
"""
known = [r for r in json.loads(subprocess.check_output([sys.executable, model, "rules", "good"]))
         if r["prompt"].startswith(("JSON shape", '"accepts"', "DURABLE"))]
change = {"prompt": "/api/health", "steps": [{"write": "server.js", "content": server},
                                  {"write": "test/health.test.js", "content": test},
                                  {"reply": "Added GET /api/health in server.js and its test; `npm test` passes."}]}
print(json.dumps(known + [change]))
PY
)
FAKE_BASE_RECORD="$work/base-calls.jsonl" FAKE_BASE_RULES="$rules" \
  FAKE_BASE_STEPS='{"--version":[{"out":"codex-cli 0.177.3"}],"*":[{"reply":"Done."}]}' \
  "$bin" quick "add a GET /api/health route that answers {\"status\":\"ok\"}, with a test" --backend codex --mode auto \
  --project-root "$repo" >"$work/quick.out" 2>"$work/quick.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "quick: status $status, want 0 ($(tail -5 "$work/quick.out") $(tail -5 "$work/quick.err"))"
grep -q "api/health" "$repo/server.js" || fail "quick: the base's change is not in server.js"
python3 - "$repo" <<'PY' || fail "quick: the lane's gate did not pass or the route is not in the contract"
import glob, json, os, sys
repo = sys.argv[1]
gates = glob.glob(os.path.join(repo, "output/*-quality-gate.json"))
assert gates, "no gate report"
gate = json.load(open(max(gates, key=os.path.getmtime)))
assert gate["passed"] is True, ("gate", gate["total_score"], [c for c in gate["checks"] if not c.get("passed", True)])
paths = json.load(open(os.path.join(repo, ".tolvar/contracts/openapi.json")))["paths"]
assert "get" in paths.get("/api/health", {}), ("contract", sorted(paths))
rows = [json.loads(l) for l in open(os.path.join(repo, ".tolvar/audit/verify.jsonl")) if l.strip()]
assert any(r["step"] == "test" and r["passed"] and not r["skipped"] for r in rows), ("verify", rows)
assert {"get", "post"} <= set(paths.get("/api/notes", {})), ("contract", sorted(paths))
PY
for text in "NOT passed" "FAILED"; do grep -qF -- "$text" "$work/quick.out" && fail "quick: unexpected: $text"; done
# The quick build's line in the usage log holds the prompt bytes the base was
# sent: the text of every `codex exec` call, which reads its prompt on stdin.
quick_bytes=$(python3 - "$work/base-calls.jsonl" "$HOME/.tolvar/usage.jsonl" <<'PY'
import json, sys
starts = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if '"event": "start"' in l]
sent = sum(len(s["stdin"].encode("utf-8")) for s in starts if s["argv"][:1] == ["exec"])
assert sent > 0, starts
rows = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8") if '"kind":"build"' in l]
assert len(rows) == 1, rows
row = rows[0]
assert row["backend"] == "codex", row
assert row["single_shot_bytes"] == sent and row["turn_bytes"] == 0 and row["fork_bytes"] == 0, (row, sent)
assert row["prompt_bytes"] == sent, (row, sent)
print(sent)
PY
) || fail "quick: the usage log's prompt bytes are not what the base was sent"
"$bin" usage >"$work/usage.out" 2>&1
grep -qE "prompt bytes sent to the base: ${quick_bytes:-none}$" "$work/usage.out" ||
  fail "usage does not show the quick build's prompt bytes: $(cat "$work/usage.out")"

[ "$failures" -eq 0 ] && echo "adopt quick: ok"
exit "$failures"
