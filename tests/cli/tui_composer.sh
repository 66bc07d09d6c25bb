#!/usr/bin/env bash
# The composer under a real terminal (tmux, 120×40). On a fresh screen
# Ctrl+C only hints and Esc Esc quits. Then, in a second session: "/" lists
# every command of the slash table in a scrolling popup; "/cla" + Enter
# switches to claude-code; "/dep x" suggests /deploy; two lines typed within
# 30 ms stay in the composer; a 13-line paste becomes a chip and is sent
# whole; bang commands show their output (CR LF folded), time out after ten
# seconds leaving no process behind; Ctrl+click on a URL hands it to
# $BROWSER as one argument; a 9 MiB paste runs nothing.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v tmux >/dev/null 2>&1 || { echo "tmux missing: skipped"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "python3 missing: skipped"; exit 77; }
work=$(mktemp -d)
socket="tolvar-composer-$$"
source "$(dirname "$0")/lib/tui_tmux.sh"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; tmux -L "$socket-2" kill-server >/dev/null 2>&1
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8 HOSTNAME=tolvar-cli-test
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
unset TOLVAR_LOG TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN TOLVAR_LEGACY_PIPELINE XDG_CONFIG_HOME TMUX BROWSER
mkdir -p "$HOME/.tolvar" "$work/project"
tui_sanitizer_logs
printf 'backend = "offline"\nlang = "en"\nmigration_version = 1\n' >"$HOME/.tolvar/config.toml"
project="$work/project"
(cd "$project" && git init -q . && git commit -q --allow-empty -m init) || exit 1
failures=0

# The composer's first row: the prompt and the text behind it.
composer_shows() { screen | grep -qF -- ">_ $1"; }
# type_line TEXT: the text, then Enter once the composer shows it, so the
# Enter never arrives within 30 ms of the last key (that would be a newline):
# the pause counts from a screen that already shows the text.
type_line() {
  keys -l "$1"
  wait_until composer_shows "$1"
  sleep 0.1
  keys Enter
}
# paste_file FILE: FILE's bytes as one bracketed paste.
paste_file() {
  tmux -L "$socket" load-buffer -b clip "$1" && tmux -L "$socket" paste-buffer -p -d -b clip -t ui
}
# Processes running in the test's folders (the bang commands run in the
# project root), but for the pane's shell.
leftovers() {
  local shell link pid
  shell=$(tmux -L "$socket" display-message -p -t ui '#{pane_pid}' 2>/dev/null)
  while read -r link; do
    pid=${link#/proc/}
    pid=${pid%/cwd}
    [ "$pid" = "$shell" ] && continue
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done < <(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$work/*" 2>/dev/null)
}
no_leftovers() { [ -z "$(leftovers)" ]; }
# start_ui: the UI in a fresh tmux server, its exit status into $work/status.
start_ui() {
  tmux -L "$socket" -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
    "env HOME='$HOME' TERM=xterm-256color LC_ALL=C.UTF-8 BROWSER='$work/browser' \
       TOLVAR_CLAUDE_BIN='$here/../fixtures/host/bin/claude' bash --norc --noprofile"
  rm -f "$work/status"
  keys "'$bin'; echo \"exit=\$?\" > '$work/status'" Enter
}

# --- A fresh screen: Ctrl+C on an empty composer only hints; Esc Esc quits.
start_ui
wait_for "● offline" || { echo "$failures failure(s)"; exit 1; }
keys C-c
wait_for "Ctrl+C no longer quits"
[ -f "$work/status" ] && fail "Ctrl+C on an idle composer quit the UI"
keys Escape
wait_for "Press Esc again to quit Tolvar"
keys Escape
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "Esc Esc did not quit: $(cat "$work/status" 2>/dev/null)"
tmux -L "$socket" kill-server >/dev/null 2>&1
# A new server: one being killed may still hold the first socket.
socket="$socket-2"

# --- The second session.
start_ui
wait_for "● offline" || { echo "$failures failure(s)"; exit 1; }

# "/" opens the palette on the first of all commands: every table row and the
# base ids the table does not name, in a window that scrolls as the highlight
# moves down; Down on the last row wraps to the first, Up back to the last.
table="$here/../../src/tui/completion"
mapfile -t names < <(grep -o 'row("[^"]*"' "$table/slash_table.cpp" | cut -d'"' -f2)
mapfile -t ids < <(grep -E 'kBackendIds\{' "$table/slash_table.hpp" | grep -o '"[^"]*"' | tr -d '"')
[ "${#names[@]}" -gt 0 ] && [ "${#ids[@]}" -gt 0 ] || fail "could not read the slash table"
expected=$(printf '%s\n' "${names[@]}" "${ids[@]}" | sort -u)
total=$(printf '%s\n' "$expected" | wc -l)
keys -l "/"
wait_for "slash commands · 1/$total ·"
seen="$work/palette"
: >"$seen"
shown_rows=$(screen | grep -cE '^ *│ (›| ) /')
[ "$shown_rows" -lt "$total" ] || fail "the popup shows all $total rows at once ($shown_rows); nothing to scroll"
# highlight_at N: the popup's highlight is on row N (the screen kept in $shown).
highlight_at() { shown=$(screen); grep -qF "slash commands · $1/$total ·" <<<"$shown"; }
# Six rows down at a time (the window keeps the highlight mid-way, so no
# row is skipped), then to the last row, noting every row shown on the way.
n=1
while :; do
  wait_until highlight_at "$n"
  grep -qF "slash commands · $n/$total ·" <<<"$shown" || { fail "the highlight never reached row $n"; break; }
  sed -n 's/^ *│ [› ] \/\([^ ]*\).*/\1/p' <<<"$shown" >>"$seen"
  [ "$n" -eq "$total" ] && break
  step=$(( total - n < 6 ? total - n : 6 ))
  downs=()
  for ((i = 0; i < step; i++)); do downs+=(Down); done
  keys "${downs[@]}"
  n=$((n + step))
done
grep -qE '^ *│   /claude ' <<<"$shown" && fail "the last row shows with the first (no scrolling)"
keys Down
wait_for "slash commands · 1/$total ·"
[ "$(sort -u "$seen")" = "$expected" ] || fail "palette rows differ from the table: $(diff <(sort -u "$seen") <(echo "$expected") | tr '\n' ' ')"
keys Up
wait_for "slash commands · $total/$total ·"
keys BSpace

# "/cla" + Enter completes to the highlighted /claude and switches the base.
type_line "/cla"
wait_for "Switched worker to \`claude-code\`"
wait_for "· claude-code ·"

# An unknown verb with an argument is not completed; the notice suggests.
type_line "/dep x"
wait_for "Unknown command \`/dep\`. did you mean \`/deploy\`?"

# Two lines arriving in one burst (the Enter within 30 ms of the keys around
# it) stay in the composer as two lines; nothing is run. The UI judges the
# burst by when it handles each key, not when the key arrived, so a frame
# slower than 30 ms between two keys (routine under the sanitizers) splits
# the burst: skipped there until keys carry their arrival time.
burst_shown() { screen | grep -qE '^ *!touch burst-two' && composer_shows "!touch burst-one"; }
if [ -n "${ASAN_OPTIONS:-}${UBSAN_OPTIONS:-}" ]; then
  echo "note: the burst check is skipped under the sanitizers"
else
  keys -l $'!touch burst-one\r!touch burst-two'
  wait_until burst_shown
  composer_shows "!touch burst-one" && screen | grep -qE '^ *!touch burst-two' ||
    fail "the burst did not stay in the composer: $(screen | tail -5)"
  keys C-c
  wait_for "Ask anything"
  ls "$project" | grep -q burst && fail "a burst line was submitted"
fi

# A 13-line paste is a chip, and Enter sends its whole text: the bang
# command runs all thirteen lines. The Enter goes as soon as the chip shows,
# often within 30 ms of the Enter before the paste: a bracketed paste ends a
# typing burst, so the Enter after it is a submission, never a newline.
{
  printf '!echo L01\n'
  for n in 02 03 04 05 06 07 08 09 10 11 12; do printf 'echo L%s\n' "$n"; done
  printf 'echo L13; exit 3'
} >"$work/thirteen"
paste_file "$work/thirteen"
wait_for ">_ [pasted 13 lines]"
keys Enter
wait_for "exited with code 3"
for n in 01 02 03 04 05 06 07 08 09 10 11 12 13; do
  screen | grep -qE "^ *(⎿)? *L$n\$" || fail "the paste lost line L$n"
done

# CR LF in a command's output: two clean lines under the Bash line.
type_line "!printf 'a\\r\\nb'"
wait_for "● Bash (printf 'a\\r\\nb')"
screen | grep -A2 -F "● Bash (printf 'a\\r\\nb')" | tr -d '\r' >"$work/crlf"
grep -qE '^ *⎿  a$' "$work/crlf" && grep -qE '^ +b$' "$work/crlf" || fail "CR LF output: $(cat -A "$work/crlf")"

# Ctrl+click on a URL in the transcript: $BROWSER gets it as one argument,
# shell characters and all.
cat >"$work/browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$work/opened.tmp" && mv "$work/opened.tmp" "$work/opened"
SCRIPT
chmod +x "$work/browser"
url='https://example.com/docs?q=a+b&lang=en;x'
type_line "!echo '$url'"
wait_for "⎿  $url"
read -r row col < <(screen | python3 -c '
import sys
url = sys.argv[1]
for i, line in enumerate(sys.stdin.read().split("\n")):
    at = line.find("⎿  " + url)
    if at >= 0:
        print(i + 1, at + 3 + 1 + 5)  # 1-based cell a few characters into the URL
        break
' "$url")
if [ -n "${row:-}" ]; then
  keys -l $'\e[<16;'"$col;$row"'M'$'\e[<0;'"$col;$row"'m'
  wait_until test -f "$work/opened"
  [ "$(cat "$work/opened" 2>/dev/null)" = "$(printf '1\n%s' "$url")" ] || fail "the browser got: $(cat "$work/opened" 2>/dev/null)"
  wait_for "Opened $url"
else
  fail "the URL is not on the screen"
fi

# A command that outlives ten seconds is killed with its whole group.
type_line "!sleep 30 & sleep 30"
started=$(date +%s%N)
wait_for "● Bash (sleep 30 & sleep 30)"
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$elapsed_ms" -le 11000 ] || fail "the timed-out command took ${elapsed_ms} ms"
screen | grep -A1 -F "● Bash (sleep 30 & sleep 30)" | grep -qF "⎿  command timed out" || fail "no timeout line"
leftovers | grep -F "sleep 30" && fail "the command left processes behind"

# A 9 MiB paste of bang lines is one paste (cut to the paste cap), never
# keys: nothing runs. The keys after it arrive behind the chip.
python3 -c '
import sys
line = b"!touch x\n"
sys.stdout.buffer.write(line * ((9 << 20) // len(line) + 1))' >"$work/big"
paste_file "$work/big"
keys -l "tail"
wait_for "lines] tail"
screen | grep -qE '>_ \[pasted [0-9]+ lines\] tail' || fail "the big paste is not one chip: $(screen | tail -5)"
[ -e "$project/x" ] && fail "the big paste ran a command"
keys C-c
wait_for "Ask anything"

keys C-d
wait_until test -f "$work/status"
[ "$(cat "$work/status" 2>/dev/null)" = "exit=0" ] || fail "status: $(cat "$work/status" 2>/dev/null)"
wait_until no_leftovers
[ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"

tui_finish tui_composer
