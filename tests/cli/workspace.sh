#!/usr/bin/env bash
# The workspace commands end to end: init, adopt, verify, report, update,
# history and rollback, each with its texts, exit statuses and failures.
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
# The catalog texts are checked in English (set for the program only).
unset LC_MESSAGES LANG LANGUAGE
mkdir -p "$HOME"
unset TOLVAR_LOG
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS ARGS...: runs the program with no input; checks the status.
run() {
  local name=$1 want=$2
  shift 2
  env LC_ALL=en_US.UTF-8 "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(cat "$work/err"))"
}
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }

# --- init: twice is idempotent and splices the marked block -------------------
proj="$work/app"
run "init" 0 init --project-root "$proj"
has out "Tolvar workspace initialised."
has out "  spec: TOLVAR_HOST_SPEC_V1 | level: L3 | profile: standard | slug: app"
[ -f "$proj/tolvar.yaml" ] && [ -f "$proj/.tolvarrc" ] && [ -f "$proj/.tolvar/rules.toml" ] && [ -f "$proj/.gitignore" ] ||
  fail "init did not write its starter files"
[ -e "$proj/.tolvar/adopt.json" ] && fail "init left the adoption marker behind"
printf 'my notes\n' >"$work/notes"
{ cat "$work/notes"; cat "$proj/CLAUDE.md"; echo "tail kept"; } >"$work/claude" && cp "$work/claude" "$proj/CLAUDE.md"
cp "$proj/tolvar.yaml" "$work/manifest.before"
run "init again" 0 init --project-root "$proj"
grep -q '^  config:' "$work/out" && fail "second init rewrote .tolvarrc"
cmp -s "$proj/tolvar.yaml" "$work/manifest.before" || fail "second init changed the manifest"
[ "$(grep -c 'tolvar:project:begin' "$proj/CLAUDE.md")" -eq 1 ] || fail "second init duplicated the block"
head -1 "$proj/CLAUDE.md" | grep -q '^my notes$' || fail "text before the block lost"
tail -1 "$proj/CLAUDE.md" | grep -q '^tail kept$' || fail "text after the block lost"

# --- init: a hand-edited manifest is refused without --force -------------------
echo "# edited" >>"$proj/tolvar.yaml"
run "init edited" 1 init --project-root "$proj"
has err "Error: write $proj/tolvar.yaml"
has err "already exists and differs from the shipped template; pass --force to overwrite"
[ -s "$work/out" ] && fail "a refused init printed a summary"
run "init --force" 0 init --force --project-root "$proj"
grep -q '# edited' "$proj/tolvar.yaml" && fail "--force kept the hand edit"

# --- history and rollback ------------------------------------------------------
run "history empty" 0 history --project-root "$proj"
has out "No snapshots yet. Snapshots are created automatically on every phase transition."
run "rollback empty" 1 rollback latest --project-root "$proj"
has err "Error: no snapshots available — run \`tolvar history\` to check"
mkdir -p "$proj/.tolvar/history"
state() { printf '{"phase":"%s","active_gate":"","slug":"app","requirement":"r","last_transition_at":"2026-01-01T00:00:00Z","note":"","backend":"","spec_version":"TOLVAR_HOST_SPEC_V1"}' "$1"; }
state docs >"$proj/.tolvar/history/20260101T000000.json"
state spec >"$proj/.tolvar/workflow-state.json"
run "history" 0 history --project-root "$proj"
has out "  20260101T000000  →  phase: docs (latest)"
run "rollback LATEST" 1 rollback LATEST --project-root "$proj"
has err "no snapshot matches \`LATEST\`. Run \`tolvar history\`."
run "rollback 1" 0 rollback latest --project-root "$proj"
has out "  phase: spec → docs"
run "rollback 2" 0 rollback latest --project-root "$proj"
has out "  phase: docs → spec"
grep -q '"phase": "spec"' "$proj/.tolvar/workflow-state.json" || fail "two rollbacks did not restore the first state"
run "rollback ambiguous" 1 rollback 20 --project-root "$proj"
has err "is ambiguous (3 matches). Use more digits."

# --- rollback: a damaged newest snapshot, and a run holding the workspace -------
rb="$work/rb"
mkdir -p "$rb/.tolvar/history"
state docs >"$rb/.tolvar/history/20260101T000000.json"
printf '{"phase": "spe' >"$rb/.tolvar/history/20260102T000000.json"
state backend >"$rb/.tolvar/workflow-state.json"
run "rollback past a damaged snapshot" 0 rollback latest --project-root "$rb"
has out "Snapshot 20260102T000000 is damaged; trying the one before it."
has out "Rolled back to snapshot 20260101T000000."
grep -q '"phase": "docs"' "$rb/.tolvar/workflow-state.json" || fail "the older snapshot was not restored"
run "rollback of a damaged snapshot by name" 1 rollback 20260102 --project-root "$rb"
has err "20260102T000000"
sleep 600 &
holder=$!
printf 'pid=%s host=%s ts=%s boot=%s\n' "$holder" "$(hostname)" "$(date +%s)" \
  "$(tr -d '[:space:]' </proc/sys/kernel/random/boot_id)" >"$rb/.tolvar/run.lock"
cp "$rb/.tolvar/workflow-state.json" "$work/state.before"
env HOSTNAME="$(hostname)" LC_ALL=en_US.UTF-8 "$bin" rollback latest --project-root "$rb" >"$work/out" 2>"$work/err" </dev/null
status=$?
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
[ "$status" -eq 1 ] || fail "rollback during a run: status $status, want 1"
has err "Another tolvar run is using this workspace"
has err "The lock names process $holder"
cmp -s "$rb/.tolvar/workflow-state.json" "$work/state.before" || fail "a refused rollback changed the state"

# --- continue with a workspace that is a plain file ------------------------------
mkdir -p "$work/plain"
printf 'not a folder\n' >"$work/plain/.tolvar"
run "continue over a plain .tolvar" 1 continue --project-root "$work/plain"
has err "is a file, not tolvar's workspace folder"
grep -q "rollback latest" "$work/err" && fail "continue advised a rollback that cannot work"

# --- verify: the empty-directory golden, then the demo workspace ---------------
mkdir -p "$work/empty"
run "verify empty" 0 verify --project-root "$work/empty"
cat >"$work/golden" <<GOLDEN
workspace: $work/empty
tolvar: 1.0.40 (spec TOLVAR_HOST_SPEC_V1)

## Spec manifest
  <no tolvar.yaml — run \`tolvar init\` (QK-META-001)>

## Workflow state
  <no .tolvar/workflow-state.json — run \`tolvar run "<requirement>"\`>

## Verify (test / build / lint)
  <no recognized project to verify (no package.json / Cargo.toml / …)>

## Evidence chain
  <no audit logs yet>

## Quality gate
  <no quality report yet — runs at the \`quality\` phase>

## Proof packs
  <no proof pack yet — runs at the \`delivery\` phase>

## Security scan
  <no security scan yet — runs at the \`delivery\` phase>

## Review report
  <no review report yet — \`tolvar report --review\` or the \`delivery\` phase>

## Deploy
  <no deploy target detected — \`tolvar deploy\` to check>
GOLDEN
cmp -s "$work/out" "$work/golden" || fail "verify golden: $(diff "$work/golden" "$work/out")"
[ -s "$work/err" ] && fail "verify wrote to stderr: $(cat "$work/err")"
(cd "$work/empty" && "$bin" verify --project-root . >"$work/out" 2>&1 </dev/null) || fail "verify ."
has out "workspace: ."
run "verify demo" 0 verify --project-root "$proj"
has out "  tolvar.yaml: version=TOLVAR_HOST_SPEC_V1 level=L3 profile=standard declared_by=tolvar@1.0.40"
has out "workflow-state: phase=spec active_gate=<none> worker=offline-templates last_transition_at=2026-01-01T00:00:00Z"
# Nothing there to start: not verified, and the command says so by its status.
run "verify runtime" 1 verify --runtime --project-root "$work/fresh/root"
[ -f "$work/fresh/root/.tolvar/audit/runtime-proof.json" ] || fail "verify --runtime wrote no proof"
grep -q '"kind": "not_verified"' "$work/fresh/root/.tolvar/audit/runtime-proof.json" || fail "runtime proof claims more than ran"

# --- report: the health lines -----------------------------------------------------
mkdir -p "$proj/output"
printf '# PRD\n| a | TODO |\n' >"$proj/output/app-prd.md"
run "report" 0 report --project-root "$proj"
has out "--- project health ---"
has out "tech-debt: 1 open (1 new, 0 resolved, net +1)"
has out "  by kind: todo_cell: 1"
has out "learned lessons: none yet"

# --- report --review: scan, review report, a leaked key blocks the merge -------
repo=$(cd "$(dirname "$0")/../.." && pwd)
leaky="$work/leaky"
mkdir -p "$leaky/src"
printf 'export const key = "AKIAIOSFODNN7EXAMPLQ";\n' >"$leaky/src/config.ts"
if [ -x "$repo/tests/tools/node_modules/.bin/gitleaks" ]; then
  scanners="$repo/tests/tools/node_modules/.bin"
else
  # Without the real scanner, one that answers as gitleaks does on a leak.
  scanners="$work/scanners"
  mkdir -p "$scanners"
  printf '#!/bin/sh\necho "leaks found: 1" >&2\nexit 1\n' >"$scanners/gitleaks"
  chmod +x "$scanners/gitleaks"
fi
PATH="$scanners:$PATH" run "report --review" 1 report --review --project-root "$leaky"
has out "Running pre-PR security scan (secrets + dependencies; installed tools only, fail-open)..."
has out "Wrote PR review report: $leaky/output/leaky-review-report.md (folded into the proof-pack)"
has out "  [XX] Security scan"
has out "Blocking issue(s) detected — resolve the failing checks before merge."
has err "Error: review: the report has a blocking claim — not mergeable (see the [XX] items)"
grep -q '"tool": "gitleaks",' "$leaky/.tolvar/audit/security-scan.json" || fail "the scan record names no gitleaks result"
grep -q '"status": "findings"' "$leaky/.tolvar/audit/security-scan.json" || fail "the scan record holds no finding"
[ -e "$leaky/output/leaky-compliance-mapping.json" ] && fail "report --review wrote the compliance mapping"

# --- verify a Node project: its own toolchain, step by step --------------------
if command -v npm >/dev/null 2>&1; then
  node_proj="$work/node"
  mkdir -p "$node_proj"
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
  npm_config_offline=true npm_config_cache="$work/npm-cache" run "verify node" 1 verify --project-root "$node_proj"
  has out "  [ok] install — \`npm install --no-audit --no-fund --silent\`"
  has out "  [FAIL] lint — \`npm run lint\`"
  has out "      lint: 1 problem"
  has out "  [ok] test — \`npm run test\`"
  has out "  [ok] build — \`npm run build\`"
  has err "Error: verify: one or more test/build/lint steps failed (see the Verify section above)"
  [ "$(grep -c '"phase":"verify"' "$node_proj/.tolvar/audit/verify.jsonl")" -eq 4 ] ||
    fail "verify did not log its four steps under verify"
fi

# --- adopt ---------------------------------------------------------------------
mkdir -p "$work/legacy"
run "adopt" 0 adopt "$work/nowhere" --project-root "$work/legacy"
has out "Tolvar — this directory doesn't look like an existing project; a baseline marker was still written for later adoption."
has out "  stack: none"
[ -f "$work/legacy/.tolvar/adopt.json" ] || fail "adopt wrote no marker"
[ -e "$work/nowhere" ] && fail "adopt used the positional path over --project-root"

# --- update: advice only for how this copy was installed ---------------------------
# The program under test sits in its build directory: rebuild from source.
run "update" 0 update
has out "This copy was built from source in "
has out "To upgrade, update the sources and rebuild:"
grep -qi 'npm' "$work/out" && fail "update on a build from source mentions npm: $(cat "$work/out")"
# A copy outside any build directory and any node_modules: no command at all.
mkdir -p "$work/loose"
cp "$bin" "$work/loose/tolvar"
env LC_ALL=en_US.UTF-8 "$work/loose/tolvar" update >"$work/out" 2>"$work/err" </dev/null ||
  fail "update of a loose copy: status $? ($(cat "$work/err"))"
has out "Tolvar cannot tell how this copy ($work/loose/tolvar) was installed, so it suggests no upgrade command"
grep -qi 'npm install' "$work/out" && fail "update of a loose copy suggests npm: $(cat "$work/out")"

# --- an unreadable current directory ---------------------------------------------
mkdir -p "$work/gone"
for cmd in init adopt verify report history "rollback latest"; do
  # shellcheck disable=SC2086
  (cd "$work/gone" && rmdir "$work/gone" && "$bin" $cmd >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  mkdir -p "$work/gone"
  [ $status -eq 1 ] || fail "$cmd in a deleted directory: status $status"
  grep -q '^Error: could not resolve project root (cwd unreadable)' "$work/err" || fail "$cmd: $(cat "$work/err")"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "workspace: all checks passed"
