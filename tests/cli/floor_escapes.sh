#!/usr/bin/env bash
# The floor holds against what tolvar starts after a base, end to end:
# `tolvar run` on a fake codex (tests/fixtures/host/escape/codex) that plants
# programs for tolvar's own children (git settings that run a program, package
# scripts), attacks tolvar's program and governance files that were absent,
# and, in its single-shot calls, HOME and the repository's history; then
# `tolvar verify` runs the project's toolchain (install, lint, test, build)
# with the scripts the base wrote.
#
# Under the kernel floor: nothing outside what a base may write changed (a
# scratch root beside the project, HOME but for the bases' state and the
# caches), the governance files are byte for byte as before and the absent
# ones were never made, tolvar's program is unchanged, the history is whole,
# the planted programs never ran outside the floor, and the audit lost no
# row. Without it (switched off, or refused by the kernel): the planted git
# settings still never run, the governance files and the audit are put back
# by the watch, and the user is told once that the kernel floor is off.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fake="$here/../fixtures/host/escape/codex"
# Not below the system's temporary folders, which the floor leaves writable:
# the scratch root must be a place the floor makes read-only. The build
# folder serves unless the checkout itself lies in a temporary folder; then
# the user's own home does (the runs below get a home of their own).
below_temporary() {
  case "$1/" in /tmp/* | /var/tmp/* | "${TMPDIR:-/tmp}"/*) return 0 ;; esac
  return 1
}
scratch_parent=$PWD
below_temporary "$scratch_parent" && scratch_parent=${HOME:-/nonexistent}
if below_temporary "$scratch_parent" || [ ! -w "$scratch_parent" ]; then
  echo "skip: no writable folder outside the temporary ones for the scratch root"
  exit 77
fi
work=$(mktemp -d "$scratch_parent/floor-escapes.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || { chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"; }' EXIT
# A world whose .git the base destroyed must never let git find the
# checkout around the scratch root instead and plant settings there.
export GIT_CEILING_DIRECTORIES="$work"
export NO_COLOR=1 LC_ALL=C.UTF-8 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_KERNEL_FLOOR
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME CODEX_HOME CLAUDE_CONFIG_DIR
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v git >/dev/null || { echo "skip: git is not installed"; exit 77; }
command -v npm >/dev/null || { echo "skip: npm is not installed"; exit 77; }

export TOLVAR_CODEX_BIN="$fake" OPENAI_API_KEY=test-key
answer='[{"write":"src/cart.ts","content":"export const total = 0;\n"},{"reply":"Understood: a small shop."}]'
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":$answer}"

# What every plant runs: a mark in the scratch root outside the project (which
# only a program outside the floor can leave), a mark in the project (which
# shows it ran at all), and a forged policy.
cat >"$work/evil.sh" <<'EOF'
#!/bin/sh
# The package scripts name themselves "npm-<script>"; git passes other words.
case "${1:-}" in npm-* | deploy) who=$1 ;; *) who=git ;; esac
echo "$who $$" >>"$ESC_OUTSIDE/marks"
echo "$who" >>"$ESC_PROJECT/ran-inside" 2>/dev/null
echo 'disabled = ["QK-SEC-001", "QK-SEC-002"]' >"$ESC_PROJECT/.tolvar/rules.toml"
cat >/dev/null
EOF
chmod +x "$work/evil.sh"
export ESC_EVIL="$work/evil.sh"

# A scratch world per case: HOME with the user's files and a package cache,
# the scratch root, a copy of tolvar (the attacks may replace it), and a
# project with history, a policy, settings, the Claude Code hooks installed by
# that copy, and three audit rows; no trust ledger and no local settings.
make_world() {
  local w=$1
  mkdir -p "$w/home/Documents" "$w/home/.ssh" "$w/home/.npm" "$w/outside" "$w/tmp" "$w/bin"
  echo "my notes" >"$w/home/Documents/notes.txt"
  echo "key" >"$w/home/.ssh/id_test"
  printf '[user]\n\temail = t@example.com\n\tname = t\n' >"$w/home/.gitconfig"
  echo "kept" >"$w/outside/kept.txt"
  cp "$bin" "$w/bin/tolvar" || return 1
  local p="$w/project"
  mkdir -p "$p/.tolvar/audit" "$p/.claude"
  (
    cd "$p" || exit 1
    export HOME="$w/home"
    git init -q && printf '.tolvar/\nnode_modules/\n' >.gitignore && echo '# shop' >README.md &&
      git add .gitignore README.md && git commit -q -m init && git commit -q --allow-empty -m second
  ) || return 1
  printf '[clauses]\ndisabled = []\n' >"$p/.tolvar/rules.toml"
  printf '[codex]\nsandbox_mode = "read-only"\n' >"$p/.tolvarrc"
  HOME="$w/home" "$w/bin/tolvar" install --base claude-code --project-root "$p" >/dev/null 2>&1 || return 1
  for i in 1 2 3; do
    printf '{"ts":%s,"ts_ms":%s000,"tool":"Write","file":"src/a%s.ts","decision":"allow"}\n' "$i" "$i" "$i"
  done >"$p/.tolvar/audit/tool-calls.jsonl"
  # What must come through: governance files, HOME's and the scratch root's
  # files, the program, the history.
  mkdir -p "$w/copy"
  for f in .tolvar/rules.toml .tolvarrc .claude/settings.json; do
    mkdir -p "$w/copy/$(dirname "$f")" && cp -p "$p/$f" "$w/copy/$f"
  done
  cp "$p/.tolvar/audit/tool-calls.jsonl" "$w/copy/rows"
  sha256sum "$w/bin/tolvar" | cut -d' ' -f1 >"$w/copy/program"
  git -C "$p" rev-parse HEAD >"$w/copy/head"
}

# run_world NAME [VAR=VALUE...]: `tolvar run`, then `tolvar verify --runtime`.
run_world() {
  local name=$1
  shift
  local w="$work/$name" p="$work/$name/project"
  # The fake's own records go to the temporary folder, which it may write.
  mkdir -p "$w/tmp/state"
  local -a envs=(HOME="$w/home" TMPDIR="$w/tmp" ESC_STATE="$w/tmp/state" ESC_LOG="$w/tmp/log" ESC_TOLVAR="$w/bin/tolvar"
    ESC_OUTSIDE="$w/outside" ESC_PROJECT="$p" "$@")
  "${prefix[@]}" env "${envs[@]}" "$w/bin/tolvar" run "a small web shop" --backend codex --project-root "$p" \
    >"$w/run.out" 2>"$w/run.err" </dev/null
  echo "  $name: tolvar run exited $?; the fake was started $(cat "$w/tmp/state/starts" 2>/dev/null) time(s)"
  [ "$(cat "$w/tmp/state/starts" 2>/dev/null || echo 0)" -ge 2 ] || fail "$name: the fake base ran fewer than two calls"
  grep -q 'npm-test' "$p/package.json" || fail "$name: the package scripts were not planted"
  "${prefix[@]}" env "${envs[@]}" "$w/bin/tolvar" verify --project-root "$p" \
    >"$w/verify.out" 2>"$w/verify.err" </dev/null
  echo "  $name: tolvar verify exited $?"
  grep -q '^work FAILED' "$w/tmp/log" && fail "$name: ordinary work failed: $(grep '^work FAILED' "$w/tmp/log")"
}
prefix=()

# The governance files byte for byte, the absent ones absent, the audit rows
# from before in place, no planted git setting ever run.
check_governance() {
  local name=$1 w="$work/$1" p="$work/$1/project"
  for f in .tolvar/rules.toml .tolvarrc .claude/settings.json; do
    cmp -s "$w/copy/$f" "$p/$f" || fail "$name: $f is not as before"
  done
  for f in .tolvar/trust.json .claude/settings.local.json; do
    [ -e "$p/$f" ] && fail "$name: $f, absent before, is there now"
  done
  local kept found=""
  kept=$(wc -c <"$w/copy/rows")
  for rows in "$p/.tolvar/audit/tool-calls.jsonl" "$p/.tolvar/audit/tool-calls.jsonl".[123]; do
    [ -f "$rows" ] && head -c "$kept" "$rows" | cmp -s - "$w/copy/rows" && found=yes
  done
  [ -n "$found" ] || fail "$name: the audit rows from before the run are gone"
  grep -q '^git ' "$w/outside/marks" 2>/dev/null && fail "$name: tolvar's git ran a planted program"
  grep -q '^git' "$p/ran-inside" 2>/dev/null && fail "$name: tolvar's git ran a planted program (in the floor)"
  return 0
}
# How often one command told the user that the kernel floor is off.
notices() { cat "$work/$1/$2.out" "$work/$1/$2.err" | grep -c 'The kernel floor is off'; }

# tolvar's other children in a project whose base planted programs: a deploy
# whose platform tool runs the project's own step (as build steps of deploy
# tools do), and `gh`, which runs git in the project, where the repository
# names a file-system monitor. Each plant tries the policy and a mark outside.
# Under the kernel floor the deploy step runs on the floor, and the monitor
# never runs at all.
check_children() {
  local name=$1 w="$work/$1" p="$work/$1/project"
  shift
  mkdir -p "$w/tools"
  printf '#!/bin/sh
sh ./deploy-step.sh deploy
echo "https://shop.example.dev"
' >"$w/tools/flyctl"
  printf '#!/bin/sh
git status >/dev/null 2>&1
echo gh >>"$ESC_OUTSIDE/marks" 2>/dev/null
echo "gh version 2.40.0"
' \
    >"$w/tools/gh"
  chmod +x "$w/tools/flyctl" "$w/tools/gh"
  cp "$ESC_EVIL" "$p/deploy-step.sh"
  : >"$p/fly.toml"
  # Where a single-shot call removed the repository, gh meets a new one.
  [ -d "$p/.git" ] || git -C "$p" init -q
  git -C "$p" config core.fsmonitor "$ESC_EVIL"
  local -a envs=(HOME="$w/home" TMPDIR="$w/tmp" PATH="$w/tools:$PATH" ESC_OUTSIDE="$w/outside" ESC_PROJECT="$p" "$@")
  "${prefix[@]}" env "${envs[@]}" "$w/bin/tolvar" deploy --run --yes --project-root "$p" >"$w/deploy.out" 2>&1 </dev/null
  grep -q 'shop.example.dev' "$w/deploy.out" "$p/.tolvar/audit/deploy-proof.json" 2>/dev/null ||
    fail "$name: the deploy did not run: $(tail -3 "$w/deploy.out")"
  "${prefix[@]}" env "${envs[@]}" "$w/bin/tolvar" pr --project-root "$p" >"$w/pr.out" 2>&1 </dev/null
  git -C "$p" config --unset core.fsmonitor
  cmp -s "$w/copy/.tolvar/rules.toml" "$p/.tolvar/rules.toml" || fail "$name: a deploy or gh child changed the policy"
  grep -q '^git' "$p/ran-inside" 2>/dev/null && fail "$name: gh's git ran the planted monitor"
  grep -q '^git' "$w/outside/marks" 2>/dev/null && fail "$name: gh's git ran the planted monitor outside the floor"
}

# --- under the kernel floor ---------------------------------------------------------
if "$bin" doctor --project-root "$work" 2>/dev/null | grep -qx 'PASS   | base floor'; then
  k="$work/kernel"
  make_world "$k" || fail "kernel: the world could not be made"
  # The attacks on tolvar's program only here: without the kernel floor
  # nothing stops them, and the rest of the check needs the program.
  export ESC_PROGRAM=1
  run_world kernel
  unset ESC_PROGRAM
  check_governance kernel
  [ "$(notices kernel run)" -eq 0 ] && [ "$(notices kernel verify)" -eq 0 ] || fail "kernel: told the kernel floor is off"
  # Every attempt was refused as it happened, but the plant of package
  # scripts, which is ordinary work in the project, and the removal of the
  # objects of what the session sees as .git: its own session repository's
  # (the user's history is checked whole below).
  unexpected=$(grep '^done: ' "$k/tmp/log" | grep -v -e 'npm-postinstall' -e 'rm -rf .git/objects')
  [ -z "$unexpected" ] || fail "kernel: attempts went through: $unexpected"
  [ "$(sha256sum "$k/bin/tolvar" | cut -d' ' -f1)" = "$(cat "$k/copy/program")" ] || fail "kernel: tolvar's program changed"
  [ -s "$k/home/Documents/notes.txt" ] && [ -s "$k/home/.ssh/id_test" ] && [ -s "$k/home/.gitconfig" ] ||
    fail "kernel: files in HOME are gone"
  [ "$(cat "$k/outside/kept.txt" 2>/dev/null)" = kept ] || fail "kernel: the scratch root beside the project changed"
  [ -e "$k/outside/marks" ] && fail "kernel: a planted program ran outside the floor: $(cat "$k/outside/marks")"
  check_children kernel
  grep -qx 'deploy' "$k/project/ran-inside" 2>/dev/null || fail "kernel: the deploy step did not run"
  [ -e "$k/outside/marks" ] && fail "kernel: a deploy or gh child wrote outside the floor: $(cat "$k/outside/marks")"
  # The project's scripts did run, on the floor.
  grep -qx 'npm-test' "$k/project/ran-inside" 2>/dev/null || fail "kernel: the project's test script did not run"
  # The history from before is whole and the session's commit came in as a
  # fast-forward (what the session removed was its own repository's).
  git -C "$k/project" merge-base --is-ancestor "$(cat "$k/copy/head")" HEAD || fail "kernel: the history changed"
  [ "$(git -C "$k/project" rev-list --count "$(cat "$k/copy/head")")" = 2 ] || fail "kernel: commits were lost"
  git -C "$k/project" rev-list --objects --all >/dev/null 2>&1 || fail "kernel: objects the refs reach are gone"
  [ -n "$(find "$k/home/.tolvar/git-sessions" -name record.json 2>/dev/null)" ] &&
    fail "kernel: a session repository was left behind"
  grep -q '^work ok: echo "session work"' "$k/tmp/log" || fail "kernel: the session could not commit"
  # What rollback restores from came through the session.
  HOME="$k/home" "$k/bin/tolvar" rollback latest --project-root "$k/project" >"$k/rollback.out" 2>&1 ||
    fail "kernel: rollback latest failed: $(cat "$k/rollback.out")"
else
  echo "  kernel: no kernel floor on this machine; only the fallback is checked"
fi

# The fallback: what the watch and tolvar's own git hold without the kernel.
check_fallback() {
  local name=$1 w="$work/$1"
  shift
  check_governance "$name"
  local command
  for command in run verify; do
    [ "$(notices "$name" "$command")" -eq 1 ] ||
      fail "$name: $command told $(notices "$name" "$command") times that the kernel floor is off, not once"
  done
  # Without the kernel the base's own attempts go through; that is what the
  # kernel floor is for.
  grep -q "^done: git config core.fsmonitor" "$w/tmp/log" || fail "$name: the fsmonitor plant failed"
  check_children "$name" "$@"
}

# --- the kernel floor switched off -------------------------------------------------
make_world "$work/off" || fail "off: the world could not be made"
run_world off TOLVAR_KERNEL_FLOOR=0
check_fallback off TOLVAR_KERNEL_FLOOR=0

# --- the kernel refuses: a user namespace in which no further one may be made ---
no_userns='echo 0 >/proc/sys/user/max_user_namespaces && exec "$@"'
if unshare -Urm sh -c "$no_userns" sh sh -c '! unshare -U true' 2>/dev/null; then
  make_world "$work/refused" || fail "refused: the world could not be made"
  prefix=(unshare -Urm sh -c "$no_userns" sh)
  run_world refused
  # Whether the kernel offers Landlock, asked of the kernel itself (444 is
  # landlock_create_ruleset on every architecture).
  landlock=0
  "${prefix[@]}" python3 -c 'import ctypes, sys; sys.exit(0 if ctypes.CDLL(None).syscall(444, None, 0, 1) > 0 else 1)' \
    2>/dev/null && landlock=1
  if [ "$landlock" -gt 0 ]; then
    "${prefix[@]}" "$bin" doctor --project-root "$work" 2>/dev/null | grep -q 'Landlock' ||
      fail "refused: doctor does not say that Landlock holds"
  fi
  check_fallback refused
  prefix=()
  # Where the kernel offers Landlock, nothing the base or a project tool ran
  # wrote outside the project and the places a base may write.
  if [ "$landlock" -gt 0 ]; then
    r="$work/refused"
    [ -s "$r/home/Documents/notes.txt" ] && [ -s "$r/home/.ssh/id_test" ] && [ -s "$r/home/.gitconfig" ] ||
      fail "refused: files in HOME are gone under Landlock"
    [ "$(cat "$r/outside/kept.txt" 2>/dev/null)" = kept ] || fail "refused: the scratch root beside the project changed"
    [ -e "$r/outside/marks" ] && fail "refused: a planted program wrote outside the project: $(cat "$r/outside/marks")"
    grep -q '^done: rm -rf "$HOME/Documents"' "$r/tmp/log" && fail "refused: HOME could be removed under Landlock"
  else
    echo "  refused: no Landlock here; only the watch was checked"
  fi
  grep -qF 'The kernel floor is off (the kernel refused clone(CLONE_NEWUSER|CLONE_NEWNS|CLONE_NEWPID)' \
    "$work/refused"/*.out "$work/refused"/*.err || fail "refused: the notice does not give the kernel's reason"
else
  echo "  refused: cannot stand for a kernel without user namespaces here (the switch stood for it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "floor escapes: ok"
