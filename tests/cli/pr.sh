#!/usr/bin/env bash
# End-to-end checks of `tolvar pr [--create]` against the built program: real
# git in temporary repositories, a bare "GitHub" remote on disk, a temporary
# HOME, and a small stand-in `gh` first on PATH where the GitHub CLI is needed.
# Usage: pr.sh <path to tolvar>
set -u

bin="$1"
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tmp="$(cd "$tmp" && pwd -P)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export HOME="$tmp/home"
unset XDG_CONFIG_HOME USERPROFILE TOLVAR_GOVERN_ROOT GH_TOKEN GITHUB_TOKEN LC_MESSAGES LANG LANGUAGE
export LC_ALL=C.UTF-8
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_CEILING_DIRECTORIES="$tmp"
mkdir -p "$HOME"
git config --global user.email t@example.com
git config --global user.name t
git config --global init.defaultBranch main

mkdir -p "$tmp/probe"
if "$bin" pr --project-root "$tmp/probe" 2>&1 | grep -q 'not built yet'; then
  echo "skip: \`$bin pr\` is not part of this build"
  exit 0
fi
rm -rf "$tmp/probe"

# The stand-in GitHub CLI: records every call, answers --version and auth
# status (GH_AUTH_RC decides the latter) and prints a PR address for create.
fakebin="$tmp/fakebin"
mkdir -p "$fakebin"
cat >"$fakebin/gh" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$GH_LOG"
case "$1" in
  --version) echo "gh version 2.0.0"; exit 0 ;;
  auth) exit "${GH_AUTH_RC:-0}" ;;
  pr)
    body=""
    while [ $# -gt 0 ]; do
      [ "$1" = "--body-file" ] && body="$2"
      shift
    done
    [ -f "$body" ] || { echo "no body file: $body" >&2; exit 1; }
    echo "https://github.com/acme/app/pull/7"
    exit 0 ;;
esac
exit 1
SH
chmod +x "$fakebin/gh"
export GH_LOG="$tmp/gh.log"
with_gh="$fakebin:$PATH"
# PATH without any gh: the system directories only (gh is not installed here).
no_gh="/usr/local/bin:/usr/bin:/bin"

# The state file a run leaves behind: `pr` works only over a recorded run.
record_run() {
  mkdir -p "$1/.tolvar"
  printf '{"phase":"delivery","slug":"app","last_transition_at":"2026-01-01T00:00:00Z","spec_version":"TOLVAR_HOST_SPEC_V1"}' \
    >"$1/.tolvar/workflow-state.json"
}

# A repository on main with a baseline commit, an on-disk remote whose path
# carries GitHub's host name, one user change and the run's artefacts.
make_project() {
  local dir="$1" remote="$2"
  mkdir -p "$dir/src" "$dir/release"
  git -C "$dir" init -q
  echo "baseline" >"$dir/README.md"
  git -C "$dir" add README.md
  git -C "$dir" commit -q -m baseline
  git -C "$dir" remote add origin "$remote"
  echo "int main(void) { return 0; }" >"$dir/src/main.c"
  mkdir -p "$dir/output"
  echo "# review" >"$dir/output/app-review-report.md"
  echo "unrelated" >"$dir/output/other-notes.md"
  printf 'PK' >"$dir/release/proof-pack-app-20260101T000000.zip"
  record_run "$dir"
}

remote="$tmp/github.com/acme/app.git"
git init -q --bare "$remote"

# --- Dry run, every prerequisite met -----------------------------------------------
proj="$tmp/dry/app"
make_project "$proj" "$remote"
head_before="$(git -C "$proj" rev-parse HEAD)"
: >"$GH_LOG"
out="$(cd "$tmp" && PATH="$with_gh" "$bin" pr --project-root "$proj" </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "dry run exit status $rc"
[ "$(printf '%s\n' "$out" | grep -c '^  \[x\] ')" -eq 5 ] || fail "dry run: not five passed rows: $out"
printf '%s\n' "$out" | grep -q 'tolvar pr --create' || fail "dry run: no dry-run line: $out"
printf '%s\n' "$out" | grep -q '`tolvar/app`' || fail "dry run: plan does not name tolvar/app: $out"
[ -f "$proj/output/app-pr-body.md" ] || fail "dry run: body not written"
grep -q 'Full evidence bundle: `release/proof-pack-app-20260101T000000.zip` (0 KiB)' "$proj/output/app-pr-body.md" ||
  fail "dry run: proof pack not summarised"
[ -f "$proj/.tolvar/audit/security-scan.json" ] || fail "dry run: security scan not written"
[ "$(git -C "$proj" rev-parse HEAD)" = "$head_before" ] || fail "dry run moved HEAD"
[ "$(git -C "$proj" rev-parse --abbrev-ref HEAD)" = "main" ] || fail "dry run switched branch"
git -C "$proj" diff --cached --quiet || fail "dry run staged something"
grep -q '^pr ' "$GH_LOG" && fail "dry run called gh pr"
[ -e "$proj/.tolvar/audit/tool-calls.jsonl" ] && fail "dry run wrote audit records"

# --- A folder that never saw a run: nothing written, exit 1 ---------------------------
empty="$tmp/empty/app"
mkdir -p "$empty"
: >"$GH_LOG"
out="$(PATH="$with_gh" "$bin" pr --project-root "$empty" </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 1 ] || fail "empty folder: exit status $rc"
printf '%s\n' "$out" | grep -q 'No recorded run in' || fail "empty folder: no 'no recorded run' line: $out"
printf '%s\n' "$out" | grep -q 'ready for human review' && fail "empty folder: called ready: $out"
[ -z "$(ls -A "$empty")" ] || fail "empty folder: wrote $(ls -A "$empty")"
[ -s "$GH_LOG" ] && fail "empty folder: gh was called"

# --- Outside a git repository, gh present -------------------------------------------
plain="$tmp/plain/app"
mkdir -p "$plain"
record_run "$plain"
out="$(PATH="$with_gh" "$bin" pr --project-root "$plain" --create --yes </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "outside git: exit status $rc"
[ "$(printf '%s\n' "$out" | grep -c '^  \[x\] ')" -eq 2 ] || fail "outside git: gh rows not passed: $out"
printf '%s\n' "$out" | grep -q '^  \[ \] Inside a git repository' || fail "outside git: git row passed"
printf '%s\n' "$out" | grep -q 'Run `git init`' || fail "outside git: no hint: $out"
printf '%s\n' "$out" | grep -q 'gh pr create --base main --head tolvar/app' || fail "outside git: no manual steps: $out"
[ -f "$plain/output/app-pr-body.md" ] || fail "outside git: body not written"

# --- gh missing and not logged in ---------------------------------------------------
out="$(PATH="$no_gh" "$bin" pr --project-root "$proj" </dev/null 2>&1)"
printf '%s\n' "$out" | grep -q '^  \[ \] GitHub CLI (`gh`) is installed' || fail "no gh: gh row passed: $out"
printf '%s\n' "$out" | grep -q 'https://cli.github.com/' || fail "no gh: no download hint"
out="$(PATH="$with_gh" GH_AUTH_RC=1 "$bin" pr --project-root "$proj" </dev/null 2>&1)"
printf '%s\n' "$out" | grep -q '^  \[x\] GitHub CLI (`gh`) is installed' || fail "logged out: gh row failed"
printf '%s\n' "$out" | grep -q '^  \[ \] GitHub CLI is logged in' || fail "logged out: auth row passed: $out"
printf '%s\n' "$out" | grep -q 'gh auth login' || fail "logged out: no hint"

# --- --create declined --------------------------------------------------------------
proj="$tmp/declined/app"
make_project "$proj" "$remote"
: >"$GH_LOG"
out="$(printf 'n\n' | PATH="$with_gh" "$bin" pr --project-root "$proj" --create 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "declined: exit status $rc"
printf '%s\n' "$out" | grep -q 'About to stage + commit ONLY these run artifacts: output/app-pr-body.md, output/app-review-report.md, release/proof-pack-app-20260101T000000.zip' ||
  fail "declined: question does not list the artefacts: $out"
printf '%s\n' "$out" | grep -qF 'PR cancelled.' || fail "declined: no cancel line: $out"
audit="$proj/.tolvar/audit/tool-calls.jsonl"
[ "$(wc -l <"$audit")" -eq 1 ] || fail "declined: not one audit record"
grep -q '"tool":"tolvar/cli.pr","decision":"block","clause":"QK-FLOW-008","reason":"user declined irreversible push/PR for branch tolvar/app"' "$audit" ||
  fail "declined: wrong audit record: $(cat "$audit")"
git -C "$proj" diff --cached --quiet || fail "declined: something staged"
[ "$(git -C "$proj" rev-parse --abbrev-ref HEAD)" = "main" ] || fail "declined: branch switched"
grep -q '^pr ' "$GH_LOG" && fail "declined: gh pr called"
# End of input answers no as well.
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --create </dev/null 2>&1)"
printf '%s\n' "$out" | grep -q 'PR cancelled' || fail "declined at end of input: $out"

# --- --create --yes: branch, commit of the run's artefacts only, push, PR --------------
proj="$tmp/created/app"
make_project "$proj" "$remote"
: >"$GH_LOG"
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --create --yes </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "create: exit status $rc"
printf '%s\n' "$out" | grep -q 'Proceed?' && fail "create --yes asked anyway"
printf '%s\n' "$out" | grep -q 'https://github.com/acme/app/pull/7' || fail "create: PR address not printed: $out"
[ "$(git -C "$proj" rev-parse --abbrev-ref HEAD)" = "tolvar/app" ] || fail "create: not on tolvar/app"
committed="$(git -C "$proj" show --name-only --format= HEAD | sort | tr '\n' ' ')"
[ "$committed" = "output/app-pr-body.md output/app-review-report.md release/proof-pack-app-20260101T000000.zip " ] ||
  fail "create: committed files: $committed"
[ "$(git -C "$proj" log -1 --format=%s)" = "app: Tolvar pipeline output" ] || fail "create: commit message"
git -C "$remote" rev-parse --verify -q refs/heads/tolvar/app >/dev/null || fail "create: branch not pushed"
git -C "$remote" rev-parse --verify -q refs/heads/main >/dev/null && fail "create: main was pushed"
grep -qx "pr create --base main --head tolvar/app --title app --body-file $proj/output/app-pr-body.md" "$GH_LOG" ||
  fail "create: gh arguments: $(cat "$GH_LOG")"
audit="$proj/.tolvar/audit/tool-calls.jsonl"
tools="$(grep -o '"tool":"[^"]*"' "$audit" | tr '\n' ' ')"
[ "$tools" = '"tool":"tolvar/cli.pr.push" "tool":"tolvar/cli.pr.create" ' ] || fail "create: audit tools: $tools"
grep -q '"reason":"git push -u origin tolvar/app"' "$audit" || fail "create: push audit reason"
grep -q '"reason":"gh pr create --base main --head tolvar/app"' "$audit" || fail "create: create audit reason"
git -C "$proj" status --porcelain | grep -q 'src/' || fail "create: the user's source was committed"

# --- A feature branch is reused; a slug with odd characters stays one argument -----------
proj="$tmp/feature/app"
make_project "$proj" "$remote"
git -C "$proj" switch -q -c feature/login
: >"$GH_LOG"
slug='My App!; touch pwned'
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --slug "$slug" --create --yes </dev/null 2>&1)"
printf '%s\n' "$out" | grep -q '`feature/login`' || fail "feature: plan does not reuse the branch: $out"
printf '%s\n' "$out" | grep -q 'switch' && fail "feature: a switch was run"
[ "$(git -C "$proj" rev-parse --abbrev-ref HEAD)" = "feature/login" ] || fail "feature: branch changed"
[ "$(git -C "$proj" log -1 --format=%s)" = "$slug: Tolvar pipeline output" ] || fail "feature: commit message"
grep -qF -- "pr create --base main --head feature/login --title $slug --body-file $proj/output/" "$GH_LOG" ||
  fail "feature: gh arguments: $(cat "$GH_LOG")"
[ -e "$proj/pwned" ] && fail "feature: the slug ran as a command"

# --- Detached HEAD: a new branch from the slug ------------------------------------------
proj="$tmp/detached/app"
make_project "$proj" "$remote"
git -C "$proj" switch -q --detach HEAD
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --slug 'My App!' </dev/null 2>&1)"
printf '%s\n' "$out" | grep -q '`tolvar/my-app`' || fail "detached: plan branch: $out"

# --- A failing push: git's message, the fallback, the commit kept -------------------------
proj="$tmp/nopush/app"
make_project "$proj" "$tmp/github.com/acme/missing.git"
: >"$GH_LOG"
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --create --yes </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "push failure: exit status $rc"
printf '%s\n' "$out" | grep -q 'git `push -u origin tolvar/app`' || fail "push failure: no git failure line: $out"
printf '%s\n' "$out" | grep -q 'git push -u origin tolvar/app$' || fail "push failure: no manual steps: $out"
[ "$(git -C "$proj" log -1 --format=%s)" = "app: Tolvar pipeline output" ] || fail "push failure: commit not kept"
grep -q '^pr ' "$GH_LOG" && fail "push failure: gh pr still called"
grep -q '"tool":"tolvar/cli.pr.push"' "$proj/.tolvar/audit/tool-calls.jsonl" || fail "push failure: push not audited"

# --- No artefacts to stage: the body cannot be written -------------------------------------
proj="$tmp/noart/app"
make_project "$proj" "$remote"
rm -rf "$proj/output" "$proj/release"
echo "not a directory" >"$proj/output"
out="$(PATH="$with_gh" "$bin" pr --project-root "$proj" --create --yes </dev/null 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || fail "no artefacts: exit status $rc"
printf '%s\n' "$out" | grep -q 'No run artifacts (output/ or release/) to stage' || fail "no artefacts: line missing: $out"
git -C "$proj" diff --cached --quiet || fail "no artefacts: something staged"
[ "$(git -C "$proj" rev-parse --abbrev-ref HEAD)" = "main" ] || fail "no artefacts: branch switched"

# --- Unreadable current directory ------------------------------------------------------------
gone="$tmp/gone"
mkdir -p "$gone"
out="$(cd "$gone" && rmdir "$gone" && "$bin" pr 2>&1)"
rc=$?
[ "$rc" -eq 1 ] || fail "gone cwd: exit status $rc"
printf '%s\n' "$out" | grep -q 'could not resolve project root (cwd unreadable)' || fail "gone cwd: message: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
