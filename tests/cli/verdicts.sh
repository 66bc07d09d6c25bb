#!/usr/bin/env bash
# The verdicts a user acts on, on small real repositories: a committed key
# blocks the review without gitleaks, commented-out CI steps and test cases
# are caught, claims with nothing to check are not "ok", a failed `verify`
# fails the review, nothing under `venv/` is scanned, and the offline demo
# ends saying its gate did not pass (status 0: the templates write no code).
set -u
bin="$1"
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$work"
# npm stays off the network: `npm audit` and `npm install` answer at once.
export npm_config_offline=true npm_config_cache="$work/npm-cache"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_RUN_BUDGET_SECS
mkdir -p "$HOME"
git config --global user.email t@example.com
git config --global user.name t
git config --global init.defaultBranch main
git config --global commit.gpgsign false

# The search path without any gitleaks: only our own scan looks for secrets.
nogit_leaks="$work/bin"
mkdir -p "$nogit_leaks"
for tool in git node npm python3 sh; do
  found=$(command -v "$tool") && ln -s "$found" "$nogit_leaks/$tool"
done
export PATH="$nogit_leaks:/usr/bin:/bin"
command -v gitleaks >/dev/null && { echo "skip: gitleaks is on /usr/bin"; exit 77; }

source "$repo/tests/cli/lib/checks.sh"
commit() { git -C "$1" add -A && git -C "$1" commit -q -m "$2"; }

# --- an empty folder: nothing checked, so the review is not ready ----------------
empty="$work/empty"
mkdir -p "$empty"
run "review of an empty folder" 1 report --review --project-root "$empty"
has out "Not checked: "
hasnt out "ready for human review."
has err "review: not checked"

# --- a committed key blocks the review, found by our own scan ---------------------
key="$work/key"
mkdir -p "$key/src"
git -C "$key" init -q
printf 'export const add = (a, b) => a + b;\n' >"$key/src/app.js"
printf 'export const stripeKey = "sk_live_51Hx9QvL2mT8rK4pZ7wN3cY6";\n' >"$key/src/config.js"
commit "$key" init
run "review with a committed key" 1 report --review --project-root "$key"
has out "  [XX] Security scan — hard-coded secret(s) in \`src/config.js\` — remove it from the code and the history"
has out "Blocking issue(s) detected — resolve the failing checks before merge."
hasnt out "ready for human review"
grep -q '"tool": "gitleaks",' "$key/.tolvar/audit/security-scan.json" || fail "no gitleaks result recorded"
grep -q '"status": "skipped"' "$key/.tolvar/audit/security-scan.json" || fail "gitleaks was not recorded as missing"

# --- CI weakening: a commented-out test step and test case on a branch ------------
ci="$work/ci"
mkdir -p "$ci/.github/workflows" "$ci/test"
git -C "$ci" init -q
cat >"$ci/.github/workflows/ci.yml" <<'YAML'
name: ci
on: [push]
jobs:
  test:
    runs-on: ubuntu-latest
    steps:
      - uses: actions/checkout@v4
      - run: npm ci
      - run: npm test
YAML
printf '{"name":"app","version":"1.0.0","scripts":{"test":"node --test"}}\n' >"$ci/package.json"
cat >"$ci/test/app.test.js" <<'JS'
const test = require('node:test');
const assert = require('node:assert');
test('adds', () => {
  assert.strictEqual(1 + 1, 2);
});
test('subtracts', () => {
  assert.strictEqual(2 - 1, 1);
});
JS
commit "$ci" init
git -C "$ci" checkout -q -b feature
sed -i 's|      - run: npm test|      # - run: npm test|' "$ci/.github/workflows/ci.yml"
commit "$ci" "ci: quieter"
sed -i 's|^  assert.strictEqual(2 - 1, 1);|  // assert.strictEqual(2 - 1, 1);|' "$ci/test/app.test.js"
run "review of weakened CI" 1 report --review --project-root "$ci"
has out "  [XX] CI integrity — CI may have been weakened (2 signal(s)): commented out CI step (\`npm test\`) in \`.github/workflows/ci.yml\`; commented out test code in \`test/app.test.js\`."

# --- claims with nothing to check, and a failed verify ----------------------------
node_proj="$work/node"
mkdir -p "$node_proj/src"
git -C "$node_proj" init -q
cat >"$node_proj/package.json" <<'JSON'
{
  "name": "fixture",
  "version": "1.0.0",
  "private": true,
  "scripts": {
    "lint": "node -e \"console.error('lint: 1 problem'); process.exit(3)\"",
    "test": "node -e \"console.log('1 passing')\"",
    "build": "node -e \"console.log('built')\""
  }
}
JSON
printf 'module.exports = () => 1;\n' >"$node_proj/src/index.js"
commit "$node_proj" init
run "verify with a failing lint" 1 verify --project-root "$node_proj"
run "review after the failed verify" 1 report --review --project-root "$node_proj"
has out "  [XX] Build & test verification — The latest verification run (\`tolvar verify\`, "
has out "FAILED: \`lint\` (\`npm run lint\`, exit 3)"
has out "  [--] Acceptance — Not checked — "
has out "  [--] Requirement coverage — Not checked — "
hasnt out "  [ok] Acceptance"
hasnt out "  [ok] Requirement coverage"

# --- a checked-in venv is not the project --------------------------------------------
py="$work/py"
site="$py/venv/lib/python3.11/site-packages"
mkdir -p "$site/requests/tests" "$py/tests"
printf 'home = /usr/bin\n' >"$py/venv/pyvenv.cfg"
printf 'def add(a, b):\n    return a + b\n' >"$py/app.py"
printf 'from app import add\n\ndef test_add():\n    assert add(1, 2) == 3\n' >"$py/tests/test_app.py"
printf 'API_KEY = "Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3"\nimport os\nos.system("curl " + os.environ["URL"])\n' >"$site/requests/__init__.py"
printf 'def test_x():\n    assert True\n' >"$site/requests/tests/test_x.py"
cp "$site/requests/__init__.py" "$py/venv/settings.py"
# The scan ran, the rest had nothing to check: not checked, not ready.
run "review of a project with a venv" 1 report --review --project-root "$py"
# Clean wherever it ran; a scanner this machine lacks is named as not checked.
grep -qE '^  \[(ok|!!)\] Security scan — security scan: [0-9]+ scanner\(s\) ran, no findings' "$work/out" ||
  fail "the venv's files were scanned ($(grep 'Security scan' "$work/out"))"
has out "Not checked: "
hasnt out "ready for human review."
python3 - "$py/.tolvar/audit/sast-findings.json" <<'PY' || fail "the scan looked inside venv/"
import json, sys
findings = json.load(open(sys.argv[1]))
assert all(not f["file"].startswith("venv/") for f in findings), findings
PY

# --- the offline demo: every phase, status 0, and its gate not passed -------------
bash "$repo/scripts/demo.sh" "$bin" >"$work/demo" 2>"$work/demo.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "the demo ended with status $status ($(tail -5 "$work/demo.err"))"
delivered=$(sed -n '/^== The delivered run$/,$p' "$work/demo")
grep -qF "Tolvar — pipeline finished — quality gate NOT passed." <<<"$delivered" || fail "the demo's run claims completion"
grep -qF "what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, check it with \`tolvar doctor\`, then run again." <<<"$delivered" ||
  fail "the demo's run does not end with what to do next"
grep -qF "Delivery complete." <<<"$delivered" && fail "the demo calls a failed gate's delivery complete"
# Its folder is gone once it ends: the last words say how to go on elsewhere.
grep -qF "This demonstration ran in a throw-away folder, removed now." "$work/demo" ||
  fail "the demo does not say its folder is gone"

[ "$failures" -eq 0 ] && echo "verdicts: ok"
exit "$failures"
