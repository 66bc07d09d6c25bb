#!/usr/bin/env bash
# The UI's text fits its screen, under a real terminal (tmux) at 80×24,
# 120×40 and 200×50 in English, Simplified and Traditional Chinese: the help
# overlay and a text page show nothing of the transcript beside them, no row
# inside them runs into the border uncut (a cut ends in "…"), no English word
# is split across rows, and the help scrolls to its end. At 80×24 in each
# language: a requirement typed offline reaches the templates' run with one
# more Enter, and a draft survives Esc Esc. The first start from an empty
# home fits 80×24 in each language, its install commands whole.
set -u
bin="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "python3 missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="$work/tmux"
TUI_SOCKET_FLAG=-S
source "$(dirname "$0")/lib/tui_tmux.sh"
# One tmux server per start, its socket under the temp root.
trap 'for s in "$work"/tmux-*; do tmux -S "$s" kill-server >/dev/null 2>&1; done; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
catalogs="$(cd "$(dirname "$0")/../.." && pwd)/src/i18n/catalogs"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX
tui_sanitizer_logs
failures=0
shows() { screen | grep -qF -- "$1"; }

# fit_check WHAT: the screen of an open overlay, checked by fit_check.py.
fit_check() {
  screen >"$work/screen.txt"
  python3 "$(dirname "$0")/lib/text_fit.py" "$1" "$work/screen.txt" "$catalogs/en.toml" "$lang" "${size%x*}" ||
    fail "$1 ($lang ${size})"
}
# The "a-b/t" or "a-b of t" range in an overlay's title.
range_of() { screen | grep -oE '[0-9]+-[0-9]+(/| of )[0-9]+' | head -1; }
at_end() {
  local r
  r=$(range_of)
  [[ $r =~ ^[0-9]+-([0-9]+)(/|\ of\ )([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[3]}" ]
}
range_left() { [ "$(range_of)" != "$1" ]; }

# overlay_pages WHAT: every page of the open overlay checked, to its end.
overlay_pages() {
  local what=$1 before pages
  for ((pages = 0; pages < 60; pages++)); do
    fit_check "$what page $((pages + 1))"
    at_end && return 0
    before=$(range_of)
    [ -n "$before" ] || return 0  # fits on one screen: no range shown
    keys PageDown
    wait_until range_left "$before" || { fail "$what does not scroll past $before ($lang $size)"; return 1; }
  done
  fail "$what never reached its end ($lang $size)"
}

start_ui() {  # LANG_CODE WIDTH HEIGHT
  local home="$work/home-$1-$2" project="$work/project-$1-$2"
  rm -f "$work/status"
  mkdir -p "$home/.tolvar" "$project"
  printf 'backend = "offline"\nlang = "%s"\nmigration_version = 1\n' "$1" >"$home/.tolvar/config.toml"
  # The project keeps its gates, so a started run waits at the first.
  (cd "$project" && git init -q . && printf '[pipeline]\nauto_approve_gates = false\n' >.tolvarrc &&
    git add . && git commit -qm init)
  [ -S "$socket" ] && tui_tmux kill-server >/dev/null 2>&1
  socket="$work/tmux-$1-$2"
  tui_tmux -f /dev/null new-session -d -s ui -x "$2" -y "$3" -c "$project" \
    "env HOME='$home' TERM=xterm-256color LC_ALL=C.UTF-8 '$bin'; echo \"exit=\$?\" > '$work/status'; sleep 600"
  wait_for "● offline"
}

# first_use LANG_CODE LOCALE: the first start from an empty home at 80×24,
# with no base installed. Each step is whole on the screen, nothing is cut
# without "…", and every install command, and the notice Enter gives on a
# base that is not installed, reads whole.
first_use() {
  local code=$1 locale=$2 home="$work/first-home-$1" project="$work/first-project-$1"
  mkdir -p "$home" "$project"
  (cd "$project" && git init -q .)
  [ -S "$socket" ] && tui_tmux kill-server >/dev/null 2>&1
  socket="$work/tmux-first-$code"
  rm -f "$work/first-status"
  tui_tmux -f /dev/null new-session -d -s ui -x 80 -y 24 -c "$project" \
    "env HOME='$home' TERM=xterm-256color LANG=$locale TOLVAR_CLAUDE_BIN=/nonexistent/claude TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode '$bin'; echo \"exit=\$?\" > '$work/first-status'; sleep 600"
  wait_for "zh-TW" || return 1
  first_use_check "language step ($code)"
  keys Enter
  wait_for "2 / 2" || return 1
  # The probes have answered once the bases say they are not installed.
  wait_until first_use_check "base step ($code)" "npm install -g @anthropic-ai/claude-code" \
    "npm install -g @openai/codex" "npm install -g opencode-ai" >/dev/null ||
    first_use_check "base step ($code)" "npm install -g @anthropic-ai/claude-code" "npm install -g @openai/codex" \
      "npm install -g opencode-ai" || fail "the base step does not fit 80×24 ($code)"
  keys 1
  keys Enter
  wait_until first_use_check "notice ($code)" "npm install -g @anthropic-ai/claude-code\`" >/dev/null ||
    first_use_check "notice ($code)" "npm install -g @anthropic-ai/claude-code\`" ||
    fail "the not-installed notice does not read whole at 80×24 ($code)"
  # Out the way a user leaves it: Esc back to the languages, Esc again quits.
  keys Escape
  wait_for "1 / 2" || return 1
  keys Escape
  wait_until test -s "$work/first-status" || fail "Esc at the first step did not quit ($code)"
  grep -qx "exit=0" "$work/first-status" || fail "the first start quit with $(cat "$work/first-status") ($code)"
}
# first_use_check WHAT [TEXT...]: the screen checked by first_use_fit.py.
first_use_check() {
  local what=$1
  shift
  screen >"$work/first.txt"
  python3 "$(dirname "$0")/lib/first_use_fit.py" "$what" "$work/first.txt" 80 "$@"
}
first_use en en_US.UTF-8 || fail "first use did not reach the base step (en)"
first_use zh-CN zh_CN.UTF-8 || fail "first use did not reach the base step (zh-CN)"
first_use zh-TW zh_TW.UTF-8 || fail "first use did not reach the base step (zh-TW)"

for lang in en zh-CN zh-TW; do
  for size in 80x24 120x40 200x50; do
    start_ui "$lang" "${size%x*}" "${size#*x}" || continue
    # Something in the transcript, so a leak beside an overlay would show.
    type_line "/status"
    wait_until shows "Esc" || fail "no /status page ($lang $size)"
    overlay_pages "/status"
    keys Escape
    keys F1
    wait_until shows "/run" || fail "no help ($lang $size)"
    overlay_pages "help"
    keys F1
    screen >"$work/screen.txt"
    python3 "$(dirname "$0")/lib/text_fit.py" "status row" "$work/screen.txt" "$catalogs/en.toml" "$lang" "${size%x*}" ||
      fail "status row ($lang $size)"
  done

  # At 80×24: a draft kept through Esc Esc, then the offline offer taken
  # with one Enter.
  start_ui "$lang" 80 24 || continue
  keys -l "my unsent draft"
  wait_until typed "my unsent draft"
  keys Escape
  keys Escape
  wait_for "Ctrl+U" || fail "no word that the draft is kept ($lang)"
  typed "my unsent draft" || fail "Esc Esc lost the draft ($lang)"
  [ -e "$work/status" ] && fail "Esc Esc quit over a draft ($lang): $(cat "$work/status")"
  keys C-u
  wait_until not typed "my unsent draft"
  type_line "a tiny notes app"
  wait_for "/run" || true
  wait_until not typed "a tiny notes app"
  keys Enter
  # The offered run reaches its gate (the next start closes this UI, so the
  # text checks here do not also race a run cut short at exit) and is the
  # run of this requirement in this project.
  wait_for "[gate] clarify —" $((wait_secs * 3)) || fail "the offered run never reached its gate ($lang)"
  grep -qs '"requirement": "a tiny notes app"' "$work/project-$lang-80/.tolvar/workflow-state.json" ||
    fail "the offered run did not start ($lang)"
done

tui_finish tui_text_fit
