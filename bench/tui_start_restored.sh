#!/usr/bin/env bash
# Start of the full-screen UI under tmux (120×40) until the first frame shows
# the project's saved chat, restored: a chat of 2,000 messages against the
# same start with no saved chat beside it (the baseline). Prints the median
# of a few starts of each, their ratio, and the target: the restored frame
# within 0.3 s of the start. Measures only; run it on a quiet machine:
#   bench/tui_start_restored.sh build/release/src/app/tolvar [starts]
set -eu
bin=$(realpath "$1")
starts="${2:-5}"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 0; }
work=$(mktemp -d)
socket="tolvar-bench-start-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

mkdir -p "$work/home/.tolvar" "$work/empty" "$work/saved/.tolvar/chat"
printf 'lang = "en"\nbackend = "offline"\n' >"$work/home/.tolvar/config.toml"
(cd "$work/empty" && git init -q .)
(cd "$work/saved" && git init -q .)
python3 - "$work/saved/.tolvar/chat/bench.json" <<'PY'
import json, sys
messages = []
for i in range(1000):
    messages.append({"role": "user", "content": f"please add pagination to list {i}"})
    body = (f"## Step {i}\n\nThe **orders** route now pages its results.\n\n- first\n- second\n\n"
            "```ts\nexport function page(n: number) {\n  return items.slice(n * 20, n * 20 + 20);\n}\n```\n")
    messages.append({"role": "assistant", "content": body})
messages[-1]["content"] += "\nBENCH-LAST-REPLY\n"
json.dump({"id": "bench", "updated_at": "2026-01-01T00:00:00Z", "backend": "offline", "base_session_id": None,
           "messages": messages, "display": None}, open(sys.argv[1], "w"))
PY

# Milliseconds from starting the UI in `dir` until the screen shows `marker`.
start_ms() {
  local dir="$1" marker="$2" begin now
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  begin=$(date +%s%N)
  tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$dir" \
    "env HOME='$work/home' TERM=xterm-256color LC_ALL=C.UTF-8 '$bin'"
  for _ in $(seq 20000); do
    if tmux -L "$socket" capture-pane -p -t ui 2>/dev/null | grep -qF -- "$marker"; then
      now=$(date +%s%N)
      echo $(((now - begin) / 1000000))
      return 0
    fi
  done
  echo "the screen never showed '$marker'" >&2
  return 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

baseline=$(for _ in $(seq "$starts"); do start_ms "$work/empty" "offline"; done | median)
restored=$(for _ in $(seq "$starts"); do start_ms "$work/saved" "BENCH-LAST-REPLY"; done | median)
echo "start to first frame, no saved chat: ${baseline} ms"
echo "start to restored frame, 2,000 saved messages: ${restored} ms" \
  "($(awk -v a="$restored" -v b="$baseline" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')x; target: at most 300 ms)"
