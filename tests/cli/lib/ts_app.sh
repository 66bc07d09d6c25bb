# The TypeScript fixture app (tests/fixtures/notes_app/tsapp) on the road
# scripts, offline: its packages come from the npm cache that
# scripts/ts_fixture_cache.sh fills at set-up, copied into the work folder
# (a test writes nothing above it), with npm kept off the network. Source it
# once `work` is set. It defines `ts_offline` (false, and the script should
# skip, when set-up could not fill the cache for the lock there is now) and
# `ts_delivered` (the TypeScript evidence of a delivered build).
ts_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"

ts_offline() {
  local cache="$ts_repo/tests/tools/ts-npm-cache" lock="$ts_repo/tests/fixtures/notes_app/tsapp/package-lock.json"
  [ "$(cat "$cache/lock.sha256" 2>/dev/null)" = "$(sha256sum "$lock" | cut -d' ' -f1)" ] || return 1
  rm -rf "$work/npm-cache" && cp -r "$cache" "$work/npm-cache" || return 1
  export npm_config_offline=true npm_config_cache="$work/npm-cache"
}

# ts_delivered PROJECT: installed as the lock says, typechecked by the
# project's own tsc, built and tested, each a passing row of verify.jsonl;
# the runtime proof built the app and started it as it ships, and created a
# note and read, edited and deleted that note. Exits non-zero saying what is
# missing.
ts_delivered() {
  python3 - "$1" <<'PY'
import json, os, sys
proj = sys.argv[1]
rows = [json.loads(l) for l in open(os.path.join(proj, ".tolvar/audit/verify.jsonl")) if l.strip()]
def passed(step, words):
    return any(r["step"] == step and r["passed"] and not r["skipped"] and words in r["command"] for r in rows)
for step, words in (("install", "npm ci"), ("typecheck", "node_modules/.bin/tsc --noEmit"),
                    ("build", "npm run build"), ("test", "npm run test")):
    assert passed(step, words), ("no passing %s row of `%s`" % (step, words), [(r["step"], r["command"]) for r in rows])
proof = json.load(open(os.path.join(proj, ".tolvar/audit/runtime-proof.json")))
assert proof["status"]["kind"] == "verified", proof["status"]
assert proof["command"] == "npm start", ("not started as it ships", proof["command"])
routes = {"%s %s" % (r["method"], r["path"]): r for r in proof["routes"]}
for route in ("GET /api/notes", "POST /api/notes"):
    assert routes.get(route, {}).get("ok"), (route, proof["routes"])
for method in ("GET", "PUT", "DELETE"):
    probe = routes.get(method + " /api/notes/1", {})
    assert probe.get("ok") and probe.get("record") == "created", (method, proof["routes"])
PY
}
