#!/usr/bin/env bash
# A newcomer's first hour on the command line, offline, in English, C.UTF-8,
# Simplified and Traditional Chinese: every `tolvar …` step a command prints
# as what to do next is typed, as printed, in a copy of the project and home
# as they were when it was printed. A step with a <placeholder> or "…" for
# the user to fill in must not be a usage error; any other must succeed.
# Usage: next_steps.sh <path to tolvar>
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export NO_COLOR=1 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 \
  GIT_CEILING_DIRECTORIES="$work"
unset LC_ALL LC_MESSAGES LANGUAGE TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN \
  TOLVAR_RUN_BUDGET_SECS XDG_CONFIG_HOME GH_TOKEN GITHUB_TOKEN
# No base is found, whatever the machine has installed: the session is offline.
export TOLVAR_CLAUDE_BIN=/nonexistent/claude TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The steps a text advises: `tolvar …` in backticks, a command after a
# colon ("Roll back with:  tolvar rollback latest") and a column of commands
# with their comments. Steps that change what is installed outside the
# project are left out.
advised() {
  python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding='utf-8', errors='replace').read()
steps = set(re.findall(r'`(tolvar [^`]+)`', text))
for line in text.splitlines():
    line = line.strip()
    # "Roll back with:  tolvar rollback latest"
    m = re.search(r'[:：]\s+(tolvar [a-z-]+(?: [^`]*)?)$', line)
    # A column of commands: "tolvar continue       # what follows"
    m = m or re.match(r'^(tolvar(?: [^#`]*)?)\s+#\s', line)
    if m and '`' not in m.group(1):
        steps.add(m.group(1).strip())
for step in sorted(steps):
    if re.match(r'tolvar (update|uninstall)\b', step):
        continue
    print(step)
PY
}

# try_steps NAME FILE: types each advised step of FILE in copies of the
# project and home as they are now.
try_steps() {
  local name=$1 file=$2 step status n=0 state typed kind key earlier
  state=$(md5sum "$project/.tolvar/workflow-state.json" 2>/dev/null | cut -d' ' -f1)
  while IFS= read -r step; do
    # Typed as a shell reads it, quotes grouping the words, with what the
    # user is to fill in filled in.
    typed=$(printf '%s' "${step#tolvar}" | LC_ALL=C.UTF-8 sed -E 's/<[^<>]*>/sample/g; s/…|\.\.\./sample/g')
    case "$step" in
      *"<"*">"* | *"…"* | *'...'*) kind=filled ;;
      *) kind=as-printed ;;
    esac
    # The same words typed once in a recorded state, and judged the same
    # way, need no second try there: `run "…"` and `run "<requirement>"`
    # are both `run "sample"`. Its outcome still counts for this printer.
    key="${state:-none} $kind $typed"
    earlier=$(KEY="$key" awk -F'\t' '$1 == ENVIRON["KEY"] { print $2; exit }' "$session/tried.txt")
    if [ -n "$earlier" ]; then
      printf '%s\t%s\t%s\n' "$name" "$earlier" "$step" >>"$session/typed.txt"
      continue
    fi
    n=$((n + 1))
    local scratch="$session/try-$n"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    cp -a "$project" "$scratch/project"
    cp -a "$home" "$scratch/home"
    (cd "$scratch/project" && eval "set -- $typed" &&
      HOME="$scratch/home" LANG="$lang" timeout 300 "$bin" "$@" </dev/null >"$scratch/out" 2>&1)
    status=$?
    printf '%s\t%s\n' "$key" "$status" >>"$session/tried.txt"
    printf '%s\t%s\t%s\n' "$name" "$status" "$step" >>"$session/typed.txt"
    case "$step" in
      *"<"*">"* | *"…"* | *'...'*)
        [ "$status" -ne 2 ] || fail "$lang: after $name, \`$step\` is a usage error: $(head -3 "$scratch/out" 2>&1)" ;;
      # The review's verdict is its status: one that ran and found claims
      # nothing checked (the [--] lines) says "not checked" and exits 1.
      "tolvar report --review")
        [ "$status" -eq 0 ] || { [ "$status" -eq 1 ] && grep -qF -- "[--]" "$scratch/out"; } ||
          fail "$lang: after $name, \`$step\` exited $status: $(tail -3 "$scratch/out" 2>&1)" ;;
      *)
        [ "$status" -eq 0 ] || fail "$lang: after $name, \`$step\` exited $status: $(tail -3 "$scratch/out" 2>&1)" ;;
    esac
    rm -rf "$scratch"
  done < <(advised "$file")
}

# step NAME ARGS...: runs one command of the session, then types what it advises.
step() {
  local name=$1
  shift
  local out="$session/$name.txt"
  (cd "$project" && HOME="$home" LANG="$lang" timeout 300 "$bin" "$@" </dev/null >"$out" 2>&1)
  printf '%s\t%s\n' "$name" "$?" >>"$session/statuses.txt"
  try_steps "$name" "$out"
}

for lang in en_US.UTF-8 C.UTF-8 zh_CN.UTF-8 zh_TW.UTF-8; do
  session="$work/$lang" home="$work/$lang/home" project="$work/$lang/project"
  mkdir -p "$home" "$project"
  : >"$session/typed.txt"
  : >"$session/tried.txt"
  (cd "$project" && git init -q . && git -c user.email=t@example.com -c user.name=t commit -q --allow-empty -m init)
  step history-before-init history
  step verify-before-init verify
  step continue-before-run continue
  step doctor doctor
  step init init
  step run run "a todo list app"
  step continue-1 continue
  step continue-2 continue
  step continue-3 continue
  step continue-done continue
  step verify verify
  step report report
  step history history
  step redo-docs redo docs
  step review report --review
  step deploy deploy
  step ci ci
  step pr pr
  step lessons lessons
  step usage usage
  step rollback rollback latest
  # A session that types nothing would pass the checks above unseen.
  [ -s "$session/typed.txt" ] || fail "$lang: no command printed a next step to type"
  for advised_by in init continue-3 continue-done history; do
    grep -q "^$advised_by	" "$session/typed.txt" || fail "$lang: $advised_by printed no next step"
  done
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok"
