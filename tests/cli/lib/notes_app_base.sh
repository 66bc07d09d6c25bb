# The scripted codex of the road scripts and the paths benchmark: a session
# (app server) that plans one build step, writes a small real Node notes API
# (a dependency-free server, `node --test` tests and npm scripts) or only a
# README, and accepts in every read-only fork. Source it; it defines
# `script` and `new_project`. The app and its documents are the files of
# tests/fixtures/notes_app. ROAD_MODEL_MS, when set, makes the base take
# that long before each answer, as a model would.
# script FILE KIND: the fake codex's script. KIND "app" writes the notes API
# on its first work turn, "docs" only a README, "tokens" only the design-token
# files, "py-good"/"py-failing-test"/"py-item-500" the Python app, "route-500" the app with a
# list route that answers 500 (and only the store's tests). The plan turn answers a
# one-step plan; forks judge with an accepting verdict. With ROAD_PLANNER=team
# the plan is the team's six steps (tests/fixtures/notes_app/model.py) and
# each turn writes only its own step's files ("docs" then writes nothing); on
# the continuous session, which asks for no plan, each phase's turn writes
# what its directive asks.
NOTES_APP_FIXTURE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../fixtures/notes_app" && pwd)"
export NOTES_APP_FIXTURE

script() {
  python3 - "$1" "$2" "$(dirname "${BASH_SOURCE[0]}")" <<'PY'
import json, sys
path, kind = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written beside the tests
sys.path.insert(0, sys.argv[3])
from codex_script import ACCEPTING_VERDICT, OPENING

import os
FIXTURE = os.environ["NOTES_APP_FIXTURE"]

sys.dont_write_bytecode = True
sys.path.insert(0, FIXTURE)
import model
APP = model.app("good" if kind in ("app", "docs", "tokens") else kind)
DOCS = {"README.md": "# Notes\n\nA notes API is planned here.\n"}
# The documents a competent base writes beside the code, when asked for:
# those of the app it writes (the Python app's API table lists its item routes).
if os.environ.get("ROAD_DOCS"):
    APP.update(model.documents("good" if kind in ("app", "docs", "tokens") else kind))

def esc(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")

MODEL_MS = int(os.environ.get("ROAD_MODEL_MS") or 0)

def turn(text, files=None):
    lines = ["expect method=turn/start",
             'send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}']
    if MODEL_MS:
        lines.append("sleep %d" % MODEL_MS)
    for name, body in (files or {}).items():
        lines.append("write %s %s" % (name, esc(body)))
        change = {"method": "item/completed", "params": {"threadId": "@thread", "turnId": "tu", "item": {
            "type": "fileChange", "id": "fc-" + name, "status": "completed",
            "changes": [{"path": name, "kind": {"type": "add"}, "diff": body}]}}}
        lines.append(on_thread("send " + json.dumps(change)))
    delta = {"method": "item/agentMessage/delta", "params": {"threadId": "@thread", "turnId": "tu", "itemId": "m", "delta": text}}
    lines.append(on_thread("send " + json.dumps(delta)))
    lines.append('send {"method":"turn/completed","params":{"threadId":{{params.threadId}},"turn":{"id":"tu","items":[],"status":"completed","error":null}}}')
    return lines

# Each message names the thread of the turn it answers: the session's, or a
# fork's (a fork is a thread of the same app server).
def on_thread(line):
    return line.replace('"@thread"', "{{params.threadId}}")

plan = {"steps": [{"id": "s1", "title": "Build the notes API", "seat": "backend-engineer", "kind": "build",
                   "acceptance": "source-present", "depends_on": [], "evidence": []}],
        "risks": [], "open_questions": []}
out = OPENING + turn(json.dumps(plan))
forks = ["== method =thread/start", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
         "== method =thread/fork", 'send {"id":{{id}},"result":{"thread":{"id":"th-fork-{{id}}"}}}',
         "== fork DURABLE project facts"] + turn("none")[1:] + ["== fork *"] + turn(json.dumps(ACCEPTING_VERDICT))[1:]
files = DOCS if kind == "docs" else APP
if kind == "tokens":
    # A lazy model: the documents and the design tokens, no app.
    files = {k: v for k, v in APP.items() if k.startswith(("public/tokens/", "output/"))}
if os.environ.get("ROAD_PLANNER") == "team":
    # The plan the director's prompt asks for; each turn is answered by what
    # its prompt asks, and writes only that step's files.
    variant = {"app": "good", "docs": "lazy", "tokens": "lazy"}.get(kind, kind)
    out = out[:out.index('send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}') + 1] + ["serve params.input.0.text"]
    for needle, text, files in model.team_kinds(variant) + model.session_kinds(variant):
        out += ["== on " + needle] + turn(text, files)[1:]
    out += ["== on *"] + turn("Done: the notes API is in place and its tests pass.")[1:]
else:
    out += turn("I built the notes API: server.js, store.js and its tests; `npm test` passes.", files)
    for _ in range(16):
        out += turn("Done: the notes API is in place and its tests pass.")
open(path, "w").write("\n".join(out + forks) + "\n")
PY
}

# A new project, committed, at the default quality bar.
new_project() {
  local proj=$1
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && git -C "$proj" commit -q --allow-empty -m start
}

# make_road_docs: `script`'s base writes the research, the three documents
# and the plan a competent model writes for the app it builds
# (tests/fixtures/notes_app/model.py's documents).
make_road_docs() {
  export ROAD_DOCS=1
}

# without_pytest: PATH with every folder that holds a pytest left out, so a
# Python project's own `unittest` suite is the only test runner there is.
without_pytest() {
  local dir path=
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do [ -x "$dir/pytest" ] || path="${path:+$path:}$dir"; done
  export PATH="$path"
  ! command -v pytest >/dev/null
}
