# The shared set-up of the pipeline scripts (pipeline.sh, pipeline_codex.sh):
# a fresh home and work folder, the environment, and the checks they use.
# Source it with `bin` set to the program under test.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fake_bin="$here/../fixtures/host/bin"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1 LC_ALL=en_US.UTF-8 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test
mkdir -p "$HOME"
unset TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_RUN_BUDGET_SECS
source "$here/lib/checks.sh"
state_field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1/.tolvar/workflow-state.json" "$2"; }
audit_count() { grep -c "\"tool\":\"$2\"" "$1/.tolvar/audit/tool-calls.jsonl" 2>/dev/null || true; }

# next_steps_work NAME FILE DIR: every `tolvar ...` command the last output
# (out or err) advises, typed as printed in DIR, succeeds. Commands with a
# <placeholder> for the user to fill in are checked for being no usage error.
next_steps_work() {
  local name=$1 file=$2 dir=$3 line status seen=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    seen=1
    (cd "$dir" && eval "\"\$bin\" ${line#tolvar }" </dev/null >"$work/step.out" 2>"$work/step.err")
    status=$?
    case "$line" in
      *"<"*) [ "$status" -ne 2 ] || fail "$name: advised \`$line\` is a usage error: $(head -3 "$work/step.err")" ;;
      *) [ "$status" -eq 0 ] || fail "$name: advised \`$line\` exited $status: $(tail -3 "$work/step.err")" ;;
    esac
  done < <(grep -oE '`tolvar [^`]*`' "$work/$file" | tr -d '`' | grep -v '^tolvar run ' | sort -u)
  [ "$seen" -eq 1 ] || fail "$name: no next step found to try"
}

