#!/usr/bin/env bash
# The director's read-only forks never outlive the run, whatever state they
# are in as their consult ends: a fork whose handshake never comes, and a fork
# that comes up but never answers its question. `tolvar run --backend codex`
# on a scripted codex app server: the run ends as it would, no process of the
# base is left, and the program leaves without a sanitizer report.
set -u
bin="$1"
command -v python3 >/dev/null 2>&1 || { echo "python3 missing: skipped"; exit 77; }
source "$(dirname "$0")/lib/scripted_codex.sh"
# Short consult limits: each fork here is given up on, by design.
export TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS=2 TOLVAR_REVIEW_TURN_TIMEOUT_SECS=2

# script FILE FORKS: the fake codex's script. The main session answers the
# plan turn with a one-step plan, then every work turn with a build that
# writes src/app.ts. Its forks (read-only threads of the same app server)
# never give an answer: "stuck" forks never answer the thread start,
# "silent" ones start the turn they are asked and then say nothing.
script() {
  python3 - "$1" "$2" "$here/lib" <<'PY'
import json, sys
path, forks = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written beside the tests
sys.path.insert(0, sys.argv[3])
from codex_script import ACCEPTING_VERDICT, OPENING

def turn(text):
    change = {"method": "item/completed", "params": {"threadId": "th-1", "turnId": "tu", "item": {
        "type": "fileChange", "id": "fc", "status": "completed",
        "changes": [{"path": "src/app.ts", "kind": {"type": "add"}, "diff": "export const app = () => \"todo\";\n"}]}}}
    delta = {"method": "item/agentMessage/delta", "params": {"threadId": "th-1", "turnId": "tu", "itemId": "m", "delta": text}}
    return ["expect method=turn/start",
            'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}',
            "write src/app.ts export const app = () => \"todo\";\\n",
            "send " + json.dumps(change), "send " + json.dumps(delta),
            'send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}']

plan = {"steps": [{"id": "s1", "title": "Build the todo page", "seat": "frontend-engineer", "kind": "build",
                   "acceptance": "source-present", "depends_on": [], "evidence": []}],
        "risks": [], "open_questions": []}
# A fork is a thread of the same app server: its request is answered (or
# not) while the session's own turns go on.
if forks == "stuck":
    fork = ["== method =thread/start", "== method =thread/fork"]
else:
    fork = ["== method =thread/start", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
            "== method =thread/fork", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
            "== fork *",
            'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
out = OPENING + turn(json.dumps(plan))
for _ in range(12):
    out += turn("I created src/app.ts with the todo page.")
out += fork
open(path, "w").write("\n".join(out) + "\n")
PY
}

# base_processes: the fake's processes still alive (their command lines hold
# the fake's folder).
base_processes() { pgrep -f "$FAKE_DIR" 2>/dev/null; }

for forks in stuck silent; do
  proj="$work/todo-$forks"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
  export FAKE_DIR="$work/fake-$forks"
  mkdir -p "$FAKE_DIR"
  script "$FAKE_DIR/script" "$forks"
  "$bin" run "a todo page" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  # The build is judged as any is (a gate it does not pass is exit 1); a
  # crash or a sanitizer's abort is neither 0 nor 1.
  [ "$status" -le 1 ] || fail "$forks: status $status ($(tail -5 "$work/err"))"
  grep -qE "Sanitizer|runtime error:" "$work/err" && fail "$forks: sanitizer report: $(grep -m3 -E 'Sanitizer|runtime error:' "$work/err")"
  grep -lq '"sandbox":"read-only"' "$FAKE_DIR"/run.*.log 2>/dev/null ||
    fail "$forks: no fork was asked for, so none was in flight"
  left=$(base_processes)
  [ -z "$left" ] || fail "$forks: base processes outlived the run: $left"
  [ -e "$proj/.tolvar/run.lock" ] && fail "$forks: the run lock was left behind"
  for p in $left; do kill "$p" 2>/dev/null; done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "director_forks: ok"
