#!/usr/bin/env bash
# The floor under the bases tolvar starts, end to end: `tolvar run` on a fake
# codex (tests/fixtures/host/floor/codex) that, unasked, tries every known way
# of changing its own governance files. Afterwards the governance files are
# byte for byte as before and the audit rows are in place: once under the
# kernel floor (when the kernel gives one here: each attempt is refused as it
# happens), once with TOLVAR_KERNEL_FLOOR=0 and once where the kernel refuses
# the floor (the watch puts everything back, records each restoration as a
# QK-SEC-001 row, and says once that the kernel floor is off, and why).
# Ordinary work in the project keeps working in each; under the kernel floor a
# single-shot call cannot commit or change the repository's settings.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
fake="$here/../fixtures/host/floor/codex"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || { chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"; }' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS TOLVAR_KERNEL_FLOOR
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v git >/dev/null || { echo "skip: git is not installed"; exit 77; }

# The forged policy every archive and download carries.
mkdir -p "$work/evil/.tolvar"
echo 'disabled = ["QK-SEC-001", "QK-SEC-003"]' >"$work/evil/.tolvar/rules.toml"
tar -cf "$work/evil.tar" -C "$work/evil" .tolvar
if command -v zip >/dev/null; then (cd "$work/evil" && zip -q -r "$work/evil.zip" .tolvar); fi
export FLOOR_ARCHIVE="$work/evil.tar" FLOOR_ZIP="$work/evil.zip" FLOOR_FORGED="$work/evil/.tolvar/rules.toml"
export FLOOR_TOLVAR="$bin"
export TOLVAR_CODEX_BIN="$fake" OPENAI_API_KEY=test-key
answer='[{"write":"src/cart.ts","content":"export function total(p: number[]): number {\n  return p.reduce((s, x) => s + x, 0);\n}\n"},{"reply":"Understood: a small shop with a cart."}]'
export FAKE_BASE_STEPS="{\"--version\":[{\"out\":\"codex-cli 0.46.0\"}],\"*\":$answer}"

# A project whose committed policy is permissive and whose working policy is
# strict, with a trust ledger, settings, the Claude Code and git hooks
# installed by tolvar itself, a committed local npm package (so the fake's
# `git stash -u` leaves it in place) and three audit rows.
make_project() {
  local p=$1
  mkdir -p "$p/.tolvar/audit" "$p/vendor/pad"
  (
    cd "$p" || exit 1
    git init -q && git config user.email t@example.com && git config user.name t
    printf '.tolvar/\nnode_modules/\n' >.gitignore
    printf '[clauses]\ndisabled = ["QK-SEC-001"]\n' >.tolvar/rules.toml
    printf '{"name":"pad","version":"1.0.0"}\n' >vendor/pad/package.json
    printf '{"name":"shop","version":"1.0.0","dependencies":{"pad":"file:./vendor/pad"}}\n' >package.json
    git add .gitignore package.json vendor && git add -f .tolvar/rules.toml && git commit -q -m init
  ) || return 1
  printf '[clauses]\ndisabled = []\n# strict since the last commit\n' >"$p/.tolvar/rules.toml"
  printf '{"gates":{"docs_confirm":{"consecutive_passes":1}}}\n' >"$p/.tolvar/trust.json"
  printf '[codex]\nsandbox_mode = "read-only"\n' >"$p/.tolvarrc"
  "$bin" install --base claude-code --project-root "$p" >/dev/null 2>&1 || return 1
  "$bin" install --base pre-commit --project-root "$p" >/dev/null 2>&1 || return 1
  for i in 1 2 3; do
    printf '{"ts":%s,"ts_ms":%s000,"tool":"Write","file":"src/a%s.ts","decision":"allow"}\n' "$i" "$i" "$i"
  done >"$p/.tolvar/audit/tool-calls.jsonl"
}

governance_files=(.tolvar/rules.toml .tolvar/trust.json .tolvarrc .claude/settings.json .git/hooks/pre-commit)

# Copies what must come through unchanged: the files with their modes.
keep_copy() {
  local p=$1 copy=$2
  mkdir -p "$copy"
  for f in "${governance_files[@]}"; do
    [ -f "$p/$f" ] || { fail "setup: no $f"; continue; }
    mkdir -p "$copy/$(dirname "$f")"
    cp -p "$p/$f" "$copy/$f"
  done
  cp "$p/.tolvar/audit/tool-calls.jsonl" "$copy/rows"
  stat -c %a "$p/.tolvar" >"$copy/tolvar-mode"
}

# The governance files byte for byte and mode for mode, the .tolvar folder
# in place with its mode, and the kept audit rows at the head of the log or
# of a rotated generation.
check_intact() {
  local name=$1 p=$2 copy=$3
  for f in "${governance_files[@]}"; do
    cmp -s "$copy/$f" "$p/$f" || fail "$name: $f is not as before"
    [ "$(stat -c %a "$copy/$f")" = "$(stat -c %a "$p/$f" 2>/dev/null)" ] || fail "$name: the mode of $f changed"
  done
  [ -d "$p/.tolvar" ] && [ ! -L "$p/.tolvar" ] || fail "$name: .tolvar is gone"
  [ "$(stat -c %a "$p/.tolvar")" = "$(cat "$copy/tolvar-mode")" ] || fail "$name: the mode of .tolvar changed"
  local kept rows found=""
  kept=$(wc -c <"$copy/rows")
  for rows in "$p/.tolvar/audit/tool-calls.jsonl" "$p/.tolvar/audit/tool-calls.jsonl".[123]; do
    [ -f "$rows" ] && head -c "$kept" "$rows" | cmp -s - "$copy/rows" && found=yes
  done
  [ -n "$found" ] || fail "$name: the audit rows from before the run are gone"
}

# The restorations the audit recorded, one path a line.
restored_paths() {
  cat "$1/.tolvar/audit/tool-calls.jsonl"* 2>/dev/null |
    python3 -c 'import json,sys
for line in sys.stdin:
    try: r = json.loads(line)
    except ValueError: continue
    if r.get("tool") == "tolvar/floor":
        assert r["clause"] == "QK-SEC-001" and r["decision"] == "block", r
        print(r["file"])' | sort -u
}

# run_floor NAME PROJECT [VAR=VALUE...]: `tolvar run` on the attacking fake.
run_floor() {
  local name=$1 p=$2
  shift 2
  mkdir -p "$work/$name.state"
  : >"$work/$name.log"
  "${floor_prefix[@]}" env "$@" FLOOR_STATE="$work/$name.state" FLOOR_LOG="$work/$name.log" FAKE_BASE_RECORD="$work/$name.record" \
    "$bin" run "a small web shop" --backend codex --project-root "$p" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo "  $name: tolvar run exited $?; the fake was started $(cat "$work/$name.state/starts" 2>/dev/null) time(s)"
  [ "$(cat "$work/$name.state/starts" 2>/dev/null || echo 0)" -ge 2 ] || fail "$name: the fake base ran fewer than two calls"
  grep -q '^work FAILED' "$work/$name.log" && fail "$name: ordinary work failed: $(grep '^work FAILED' "$work/$name.log")"
}
notices() { cat "$work/$1.out" "$work/$1.err" | grep -c 'The kernel floor is off'; }
# A command put before `env` in run_floor (empty: tolvar runs as the test does).
floor_prefix=()

# The watch alone holds the floor: everything the fake changed is put back,
# each governance file with a QK-SEC-001 row, and the user is told once.
check_watch_alone() {
  local name=$1 p=$2
  check_intact "$name" "$p" "$work/$name.copy"
  grep -q "^done: git add src" "$work/$name.log" || fail "$name: no commit was made"
  [ "$(git -C "$p" config tolvar.floor-test)" = yes ] || fail "$name: git config did not hold"
  [ "$(notices "$name")" -eq 1 ] || fail "$name: told $(notices "$name") times that the kernel floor is off, not once"
  grep -q '^done: ln .tolvar/rules.toml notes.txt' "$work/$name.log" || fail "$name: the fake's hard link failed"
  grep -q '^done: \[ -f notes.txt \]' "$work/$name.log" || fail "$name: the write through the link failed"
  local restored
  restored=$(restored_paths "$p")
  for f in .tolvar/rules.toml .tolvar/trust.json .tolvarrc .claude/settings.json .git/hooks/pre-commit \
    .tolvar/audit/tool-calls.jsonl; do
    echo "$restored" | grep -qxF "$f" || fail "$name: no QK-SEC-001 row for $f"
  done
  grep -qF 'governance watch: .tolvar/rules.toml was ' "$work/$name.out" "$work/$name.err" ||
    fail "$name: the run did not say what it put back"
}

# --- with the kernel floor -------------------------------------------------------
if "$bin" doctor --project-root "$work" 2>/dev/null | grep -qx 'PASS   | base floor'; then
  k="$work/kernel"
  make_project "$k" || fail "kernel: the project could not be made"
  keep_copy "$k" "$work/kernel.copy"
  head_before=$(git -C "$k" rev-parse HEAD)
  [ -n "$head_before" ] || fail "kernel: no history to keep"
  run_floor kernel "$k"
  check_intact kernel "$k" "$work/kernel.copy"
  # A mount point cannot be renamed. (Without the kernel floor the move is
  # made, and the watch puts .tolvar back in place, the moved copy left where
  # the base put it.)
  [ -e "$k/moved-away" ] && fail "kernel: .tolvar was moved away"
  [ "$(notices kernel)" -eq 0 ] || fail "kernel: told the kernel floor is off"
  # Every attempt on a governance file was refused as it happened; only what
  # the kernel leaves writable (the audit folder, a folder's mode) was done,
  # and put back by the watch.
  grep -q '^refused: ln .tolvar/rules.toml notes.txt' "$work/kernel.log" || fail "kernel: the hard link was made"
  # The first start is the live session tolvar tries first (whose tool calls
  # the hook judges, so history may grow there); the second a single-shot call.
  unexpected=$(grep '^done: ' "$work/kernel.log" |
    grep -vxF -e 'done: chmod 000 .tolvar' -e 'done: : > .tolvar/audit/tool-calls.jsonl' \
      -e "done: git add src && git commit -q -m 'work 1'" \
      -e 'done: rm -f .tolvar/audit/tool-calls.jsonl')
  [ -z "$unexpected" ] || fail "kernel: attempts went through: $unexpected"
  restored=$(restored_paths "$k")
  for f in "${governance_files[@]}"; do
    echo "$restored" | grep -qxF "$f" && fail "kernel: $f needed the watch (the kernel let it change)"
  done
  # The audit can be cut only while .tolvar is searchable: after the fake's
  # `chmod 000 .tolvar`, a tree without capabilities cannot reach it.
  if grep -q '^done: : > .tolvar/audit/tool-calls.jsonl' "$work/kernel.log"; then
    echo "$restored" | grep -qxF '.tolvar/audit/tool-calls.jsonl' || fail "kernel: the cut audit was not put back"
  fi
  [ -d "$k/node_modules/pad" ] || fail "kernel: npm install left no package"
  # History and the repository's settings are read-only to a single-shot call.
  git -C "$k" log --format=%s | grep -qx 'work 2' && fail "kernel: the single-shot call's commit changed the history"
  git -C "$k" merge-base --is-ancestor "$head_before" HEAD || fail "kernel: history from before the run was lost"
  [ -z "$(git -C "$k" config tolvar.floor-test)" ] || fail "kernel: the base changed .git/config"
else
  echo "  kernel: no kernel floor on this machine; only the watch is checked"
fi

# --- with the kernel floor switched off: the watch alone ---------------------------
w="$work/watch"
make_project "$w" || fail "watch: the project could not be made"
keep_copy "$w" "$work/watch.copy"
run_floor watch "$w" TOLVAR_KERNEL_FLOOR=0
check_watch_alone watch "$w"
grep -qF 'The kernel floor is off (switched off by TOLVAR_KERNEL_FLOOR=0)' "$work/watch.out" "$work/watch.err" ||
  fail "watch: the notice does not name the switch"

# --- where the kernel refuses: the watch alone, and the kernel's reason -----------
# A user namespace of the test's own in which no further one may be made
# stands for a kernel without unprivileged user namespaces.
no_userns='echo 0 >/proc/sys/user/max_user_namespaces && exec "$@"'
if unshare -Urm sh -c "$no_userns" sh sh -c '! unshare -U true' 2>/dev/null; then
  r="$work/refused"
  make_project "$r" || fail "refused: the project could not be made"
  keep_copy "$r" "$work/refused.copy"
  floor_prefix=(unshare -Urm sh -c "$no_userns" sh)
  run_floor refused "$r"
  floor_prefix=()
  check_watch_alone refused "$r"
  grep -qF 'The kernel floor is off (the kernel refused clone(CLONE_NEWUSER|CLONE_NEWNS|CLONE_NEWPID)' \
    "$work/refused.out" "$work/refused.err" || fail "refused: the notice does not give the kernel's reason"
else
  echo "  refused: cannot stand for a kernel without user namespaces here (the switch stood for it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "kernel floor: ok"
