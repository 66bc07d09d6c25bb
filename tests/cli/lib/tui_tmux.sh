# Helpers of the terminal-UI scripts: one tmux server per test, the pane
# named "ui". Source it after setting `socket` (a name for tmux -L; set
# TUI_SOCKET_FLAG=-S for a socket path) and `failures=0`. A script that needs
# more of the scroll-back redefines `screen` after sourcing.

source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
TUI_SOCKET_FLAG=${TUI_SOCKET_FLAG:--L}

tui_tmux() { tmux "$TUI_SOCKET_FLAG" "$socket" "$@"; }
# tui_needs_tmux: a machine without tmux skips the script.
tui_needs_tmux() { command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The visible screen only, so row numbers are screen rows.
screen() { tui_tmux capture-pane -p -t ui; }
keys() { tui_tmux send-keys -t ui "$@"; }
# ui_gone: the tmux session has ended (its pane's command exited).
ui_gone() { ! tui_tmux has-session -t ui 2>/dev/null; }

# wait_for TEXT [SECONDS]: until the pane shows TEXT, for up to $wait_secs
# unless told. A session that has ended never will: that fails at once.
wait_for() {
  local text=$1 end=$((SECONDS + $(wait_limit "${2:-$wait_secs}")))
  until screen | grep -qF -- "$text"; do
    if ui_gone || [ "$SECONDS" -ge "$end" ]; then
      fail "never showed: $text"
      screen | tail -30
      return 1
    fi
    sleep 0.1
  done
}

# typed TEXT: the input box shows TEXT behind its prompt.
typed() { screen | grep -qF -e ">_ $1" -e "[run] $1" -e "[gate] $1"; }
# type_line TEXT: the line, then Enter once the input box shows it behind its
# prompt (">_", "[run]" or "[gate]"), so the Enter never arrives within 30 ms
# of the last key (that would be a newline). The pause counts from a screen
# that already shows the line, so a slow machine only lengthens the gap.
type_line() {
  keys -l "$1"
  wait_until typed "$1"
  sleep 0.2
  keys Enter
}

# Sanitizer reports of the UI's processes go to files under $work: a crash
# would take the pane, and its report, with it.
tui_sanitizer_logs() {
  [ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$work/sanitizer"
  [ -n "${UBSAN_OPTIONS:-}" ] && export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$work/sanitizer"
  return 0
}

# tui_home BACKEND: the home and environment of a UI script under $work: a
# fresh HOME whose settings pick BACKEND and English, git's author, git
# stopped at $work, the run switches of the caller's shell cleared, and the
# sanitizers' reports sent to files.
tui_home() {
  export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test GIT_CEILING_DIRECTORIES="$work"
  export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
  unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX
  mkdir -p "$HOME/.tolvar"
  tui_sanitizer_logs
  tui_backend "$1"
}
# tui_backend BACKEND: the settings pick BACKEND from now on.
tui_backend() { printf 'backend = "%s"\nlang = "en"\nmigration_version = 1\n' "$1" >"$HOME/.tolvar/config.toml"; }

# tui_sanitizer_reports: any sanitizer report is a failure.
tui_sanitizer_reports() {
  local report
  for report in "$work"/sanitizer.*; do
    [ -e "$report" ] || continue
    fail "sanitizer report from $report"
    head -60 "$report"
  done
}

# tui_finish NAME: any sanitizer report is a failure; then the outcome and
# the exit status.
tui_finish() {
  tui_sanitizer_reports
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all checks passed"
}
