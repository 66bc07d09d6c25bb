#!/usr/bin/env bash
# Slash commands of the full-screen UI under a real terminal (tmux, 120×24),
# offline: `/run <slug> <req>` names the slug, prints the preflight plan and
# runs up to its first gate; `/status`, `/doctor` and `/verify` open pages
# that scroll and close with Esc; `/checkpoint`, an edit, `/rewind` with four
# hex digits restores the file and the archive it listed rewinds forward
# again; `/sandbox danger-full` warns before it says the mode is set;
# `/lang 繁體` answers in Traditional Chinese; a restart in the same project
# shows the last chat again, under the divider and the "restored" line in
# that language.
set -u
bin="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
work=$(mktemp -d)
# Its own tmux server, its socket under the temp root (gone with it).
socket="$work/tmux"
TUI_SOCKET_FLAG=-S
source "$(dirname "$0")/lib/tui_tmux.sh"
trap 'tmux -S "$socket" kill-server >/dev/null 2>&1; tmux -S "$socket-2" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX
mkdir -p "$HOME/.tolvar" "$work/project"
# Under the sanitizers a report goes to a file (the UI owns the terminal);
# any report fails the test.
tui_sanitizer_logs
printf 'backend = "offline"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
project="$work/project"
cd "$project" || exit 1
# A project that keeps its gates for the user, so the run waits at the first.
printf '[pipeline]\nauto_approve_gates = false\n' >.tolvarrc
git init -q . && printf 'first\n' >notes.txt && git add . && git commit -qm init
failures=0

shows() { screen | grep -qF -- "$1"; }
# wait_gone TEXT: until the pane no longer shows TEXT.
wait_gone() {
  wait_until not shows "$1" && return 0
  fail "still shows: $1"
  return 1
}
# below_count: the "↓ n" of the transcript view (empty at its bottom).
below_count() { screen | grep -oE "↓ [0-9]+" | head -1; }
# below_moved_from COUNT: the view no longer shows that "↓ n".
below_moved_from() { [ "$(below_count)" != "$1" ]; }
# seen_from_top TEXT...: from the top of the transcript (Home with an empty
# input) page down until every TEXT has been on screen, then back to the
# bottom. Each page is looked at once the view has moved, so none is skipped;
# a view that does not move shows nothing more.
seen_from_top() {
  local text missing pages page below seen=""
  keys Home
  wait_until shows "↑ 0 · "
  for ((pages = 0; pages < 40; pages++)); do
    page=$(screen)
    missing=0
    for text in "$@"; do
      case "$seen" in *"|$text|"*) continue ;; esac
      if grep -qF -- "$text" <<<"$page"; then seen="$seen|$text|"; else missing=1; fi
    done
    [ "$missing" -eq 0 ] && break
    below=$(grep -oE "↓ [0-9]+" <<<"$page" | head -1)
    [ -n "$below" ] || break
    keys PageDown
    wait_until below_moved_from "$below" || break
  done
  keys End
  for text in "$@"; do
    case "$seen" in *"|$text|"*) ;; *) fail "not in the transcript: $text" ;; esac
  done
}
# The "a-b of n" range in the title of the open page.
page_range() { screen | grep -oE '[0-9]+-[0-9]+ of [0-9]+' | head -1; }
# range_left RANGE: the page's range is no longer RANGE (the new one kept in
# $moved); range_is RANGE: it is RANGE.
range_left() { moved=$(page_range); [ "$moved" != "$1" ]; }
range_is() { [ "$(page_range)" = "$1" ]; }
# check_page COMMAND TITLE LINE: the page opens with its first lines in view
# and LINE among them, PgDn and the arrow keys move it, Esc closes it.
check_page() {
  local command=$1 title=$2 line=$3 first moved
  type_line "$command"
  wait_for "$title" || return
  shows "$line" || fail "$command page lacks: $line"
  first=$(page_range)
  case "$first" in 1-*) ;; *) fail "$command page does not open at its top: '$first'" ;; esac
  [ "${first%% of*}" != "1-${first##* of }" ] || fail "$command page fits the screen, nothing to scroll: $first"
  keys PageDown
  wait_until range_left "$first"
  case "$moved" in 1-*) fail "$command: PgDn did not scroll ($moved)" ;; esac
  # Up one line from there, then Down back to the same place.
  local after_page=$moved
  keys Up
  wait_until range_left "$after_page"
  [ "${moved%%-*}" -eq $(( ${after_page%%-*} - 1 )) ] 2>/dev/null || fail "$command: Up went from $after_page to $moved"
  keys Down
  wait_until range_is "$after_page"
  [ "$(page_range)" = "$after_page" ] || fail "$command: Down did not come back to $after_page ($(page_range))"
  keys Escape
  wait_gone "$title"
}

start_ui() {
  tmux -S "$socket" -f /dev/null new-session -d -s ui -x 120 -y 24 -c "$project" \
    "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 '$bin'; echo \"exit=\$?\" > '$work/status'"
}

start_ui
wait_for "● offline" || { echo "$failures failure(s)"; exit 1; }

# /run with a slug word: the slug is taken, the preflight plan shows the
# requirement without it and the gate line of a project that keeps its gates,
# and the offline run starts, up to its first gate (recorded under the slug).
# The templates ask no questions, so the card says so and lists no file.
type_line "/run my-app build a login page"
wait_for "· [gate] clarify"
wait_for "no clarifying questions this time"
recorded_slug=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["slug"])' \
  "$project/.tolvar/workflow-state.json" 2>/dev/null)
[ "$recorded_slug" = my-app ] || fail "the run is not recorded under the slug: ${recorded_slug:-no state}"
shows "clarify.md" && fail "the clarify card lists a file of questions that were never asked"
seen_from_top "/run my-app build a login page" \
  "Pipeline started: build a login page" \
  'Requirement received: "build a login page"' \
  "Config: worker offline · design system auto · template auto" \
  "Guarded mode: the two gates (docs_confirm / preview_confirm) pause for your per-gate approval"

# The pages, each longer than the screen.
check_page "/status" "status — Esc close" "slug:          my-app"
check_page "/doctor" "doctor — press Esc to close" "worker availability:"
check_page "/verify" "verify — press Esc to close" "slug=my-app"

type_line "/cancel"
wait_for "[cancelled] The current run is stopped"

# A checkpoint, an edit, a rewind by four hex digits, then forward again to
# the archive the rewind made of the edited state.
type_line "/checkpoint"
wait_for "Created file checkpoint"
hash=$(screen | sed -n 's/.*Created file checkpoint `\([0-9a-f]*\)`.*/\1/p' | tail -1)
[ "${#hash}" -ge 7 ] || fail "no checkpoint hash: '$hash'"
short=${hash:0:4}
printf 'edited\n' >notes.txt
type_line "/rewind"
wait_for "  $hash  "
type_line "/rewind $short"
wait_for "Rolled workspace files back to \`$short\`"
[ "$(cat notes.txt)" = "first" ] || fail "the rewind did not restore notes.txt: $(cat notes.txt)"
type_line "/rewind"
wait_for "auto: 回滚到 $short 前的现场"
archive=$(screen | grep -F "auto: 回滚到 $short 前的现场" | tail -1 | awk '{print $2}')
git --git-dir=.tolvar/checkpoints.git show-ref --verify -q "refs/heads/tolvar-saved-$archive" ||
  fail "no tolvar-saved-$archive branch keeps the archive: $(git --git-dir=.tolvar/checkpoints.git branch 2>&1)"
type_line "/rewind $archive"
wait_for "Rolled workspace files back to \`$archive\`"
[ "$(cat notes.txt)" = "edited" ] || fail "rewinding to the archive did not bring the edit back: $(cat notes.txt)"

# The danger warning comes before the line that says the mode is set.
type_line "/sandbox danger-full"
wait_for "Codex sandbox set to danger-full-access"
warned=$(screen | grep -nF "[warn] Codex runs with danger-full-access" | tail -1 | cut -d: -f1)
set_at=$(screen | grep -nF "Codex sandbox set to danger-full-access" | tail -1 | cut -d: -f1)
[ -n "$warned" ] && [ "$warned" -lt "$set_at" ] || fail "the danger warning is not above the set line"
grep -qF 'sandbox_mode = "danger-full-access"' .tolvarrc || fail ".tolvarrc: $(cat .tolvarrc)"

# The language: the answer and what follows are in Traditional Chinese, and
# the choice is kept for the next start.
type_line "/lang 繁體"
wait_for "介面語言已切換為 繁體中文"
type_line "/lang"
wait_for "目前介面語言：繁體中文"
grep -qF 'lang = "zh-TW"' "$HOME/.tolvar/config.toml" || fail "config: $(cat "$HOME/.tolvar/config.toml")"

# A chat line, answered offline in the interface language, then a restart in the same project.
type_line "how do I log in"
wait_for "[offline] 已收到你的需求：“how do I log in”"
keys C-d
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "status: $(cat "$work/status" 2>/dev/null)"
# A server of its own for the second start (the first may still be going).
tmux -S "$socket" kill-server >/dev/null 2>&1
socket="$socket-2"
rm -f "$work/status"
start_ui
wait_for "[chat] 已恢復你上次的對話（2 條訊息）"
shows "──── 已恢復 —— 之前的對話在上方" || fail "no restore divider"
# The last chat sits just above the divider: on screen, or one page up.
if ! shows "[offline] 已收到你的需求：“how do I log in”"; then
  keys PageUp
  wait_for "[offline] 已收到你的需求：“how do I log in”"
fi
keys C-d
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "second status: $(cat "$work/status" 2>/dev/null)"

tui_finish tui_commands
