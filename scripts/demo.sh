#!/usr/bin/env bash
# The main job, end to end: a requirement becomes a delivered project in a
# throw-away workspace. Offline by default (the built-in templates stand in
# for the base); with a base id as the second argument (`make demo
# BACKEND=codex`) the run drives that base CLI instead.
set -euo pipefail
bin="${1:-build/release/src/app/tolvar}"
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
backend="${2:-}"
backend_args=()
[ -n "$backend" ] && backend_args=(--backend "$backend")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"   # keep the demo's staged corpus, logs and learned stores out of the real home
mkdir -p "$HOME"
proj="$work/shop"
mkdir -p "$proj"
git -C "$proj" init -q

step() { printf '\n== %s\n' "$*"; }
show() { [ -e "$1" ] && cat "$1" || echo "(none)"; echo; }

step "tolvar --version"
"$bin" --version

step "tolvar init"
"$bin" init --project-root "$proj"

step "tolvar run (guarded is the default tier: the run stops at the clarify gate)"
# The requirement in the user's language, as a user would type it.
case "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}" in
  zh*) requirement="做一个带购物车和邮箱登录的小型网店" ;;
  *) requirement="A small web shop with a cart and e-mail login" ;;
esac
"$bin" run "$requirement" "${backend_args[@]}" --project-root "$proj"

step "tolvar continue (answers folded in; research and the three documents, up to docs_confirm)"
"$bin" continue --project-root "$proj"

step "tolvar continue (docs approved; spec, contract and frontend, up to preview_confirm)"
"$bin" continue --project-root "$proj"

step "tolvar continue (preview approved; backend, quality and delivery)"
"$bin" continue --project-root "$proj" | tee "$work/delivery.txt"

step "The project tree"
(cd "$proj" && find . -path ./.git -prune -o -type f -print | LC_ALL=C sort | sed -n "1,80p")

step "output/"
ls -1 "$proj/output"

step ".tolvar/workflow-state.json"
show "$proj/.tolvar/workflow-state.json"

step "tolvar history"
"$bin" history --project-root "$proj"

step "Audit log (.tolvar/audit/tool-calls.jsonl, last 15 rows)"
tail -n 15 "$proj/.tolvar/audit/tool-calls.jsonl"

step "Quality report"
report=$(ls "$proj"/output/*-quality-gate.md 2>/dev/null | head -n 1 || true)
if [ -n "$report" ]; then head -n 40 "$report"; else echo "(none)"; fi

step "release/"
if [ -d "$proj/release" ]; then (cd "$proj/release" && find . -type f | LC_ALL=C sort); else echo "(none)"; fi

step ".tolvar/runs.jsonl"
show "$proj/.tolvar/runs.jsonl"

step "The delivered run"
cat "$work/delivery.txt"

step "What next"
# The demo's workspace is removed when it ends, so its next steps are
# nothing to type here: say how to run the program on a project of your own.
cat <<NEXT
This demonstration ran in a throw-away folder, removed now. To run tolvar on
a project of your own, put the program on your PATH (keep tolvar-core beside
it) and start it in that project's folder:

  export PATH="$(dirname "$bin"):\$PATH"
  cd <your project> && tolvar run "<your requirement>"     # or just \`tolvar\` for the full-screen UI
NEXT
