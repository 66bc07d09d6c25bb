# The scripted codex app server (../../fixtures/host/session/fake_lines.py)
# of a director build.

# director_codex_script FILE WRITES: the fake codex's script. The main
# session answers the plan turn with a one-step plan, then every work turn with a claimed build
# (writing src/app.ts when WRITES is 1); forks judge with an accepting
# verdict and have no durable facts to report.
director_codex_script() {
  python3 - "$1" "$2" "$(dirname "${BASH_SOURCE[0]}")" <<'PY'
import json, sys
path, writes = sys.argv[1], sys.argv[2] == "1"
sys.dont_write_bytecode = True  # nothing written beside the tests
sys.path.insert(0, sys.argv[3])
from codex_script import ACCEPTING_VERDICT, OPENING

def turn(text, write=False):
    lines = ["expect method=turn/start",
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
    if write:
        lines.append("write src/app.ts export const app = () => \"todo\";\\n")
        change = {"method": "item/completed", "params": {"threadId": "th-1", "turnId": "tu", "item": {
            "type": "fileChange", "id": "fc", "status": "completed",
            "changes": [{"path": "src/app.ts", "kind": {"type": "add"}, "diff": "export const app = () => \"todo\";\n"}]}}}
        lines.append("send " + json.dumps(change))
        # The PRD the plan asked for, without the sections it needs.
        lines.append("write output/todo-prd.md # PRD\\n\\nA todo page.\\n")
    delta = {"method": "item/agentMessage/delta", "params": {"threadId": "th-1", "turnId": "tu", "itemId": "m", "delta": text}}
    lines.append("send " + json.dumps(delta))
    lines.append('send {"method":"turn/completed","params":{"threadId":"th-1","turn":{"id":"tu","items":[],"status":"completed","error":null}}}')
    return lines

# A fork's answer names the fork's thread.
def on_thread(lines):
    return [line.replace('"threadId": "th-1"', '"threadId": {{params.threadId}}').replace(
        '"threadId":"th-1"', '"threadId":{{params.threadId}}') for line in lines]

plan = {"steps": [{"id": "s1", "title": "Build the todo page", "seat": "frontend-engineer", "kind": "build",
                   "acceptance": "source-present", "depends_on": [],
                   "evidence": [{"kind": "file-exists", "path": "output/todo-prd.md"}]}],
        "risks": [], "open_questions": []}
out = OPENING + turn(json.dumps(plan))
for _ in range(12):
    out += turn("I created src/app.ts with the todo page.", writes)
# The forks: read-only threads of the same app server.
out += ["== method =thread/start", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
        "== method =thread/fork", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
        "== fork DURABLE project facts"] + on_thread(turn("none")[1:]) + ["== fork *"] + on_thread(turn(json.dumps(ACCEPTING_VERDICT))[1:])
open(path, "w").write("\n".join(out) + "\n")
PY
}
