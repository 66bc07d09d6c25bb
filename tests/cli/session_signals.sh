#!/usr/bin/env bash
# Ctrl+C, SIGTERM and SIGHUP while a run's session is in the middle of a
# turn that has committed: the run stops as an interrupted one and, before
# the process is gone, its base is stopped and the session's commit is
# brought into the user's repository: right after the exit the commit is on
# a ref, no session or alternates line and no placeholder is left, and the
# repository is whole. A second signal while that import is under way ends
# the run at once: the repository is still valid, and the next start brings
# the commit in.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/scripted_codex.sh"
source "$here/lib/wait.sh"
source "$here/lib/committing_codex.sh"
# Job control, so the run started in the background keeps the default
# SIGINT (a script's background jobs ignore it otherwise).
set -m

status_of() { case $1 in INT) echo 130 ;; TERM) echo 143 ;; HUP) echo 129 ;; esac; }

# start_committed_run NAME: a project with a `keep` branch, and a run whose
# base has committed and holds its turn (`pid`).
start_committed_run() {
  proj="$work/notes-$1"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && printf '# notes\n' >"$proj/README.md" &&
    git -C "$proj" add README.md && git -C "$proj" commit -q -m start && git -C "$proj" branch keep
  committing_codex "$1"
  "$bin" run "a small notes page" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_until test -d "$FAKE_DIR/held" || fail "$1: the session never committed"
}

# stopped_whole NAME: what a stop leaves, whatever stopped it: the user's
# branch where it was, fsck clean, none of the floor's placeholders.
stopped_whole() {
  [ "$(git -C "$proj" rev-parse keep)" = "$(git -C "$proj" rev-list --max-parents=0 main)" ] || fail "$1: the user's branch moved"
  fsck=$(git -C "$proj" fsck --full --no-progress 2>&1)
  [ -z "$fsck" ] || fail "$1: fsck right after the stop: $fsck"
  for made in .tolvarrc .claude/settings.local.json; do
    [ -e "$proj/$made" ] && fail "$1: the placeholder $made outlived the run"
  done
}

for signal in INT TERM HUP; do
  start_committed_run "$signal"
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq "$(status_of "$signal")" ] || fail "$signal: status $status, want $(status_of "$signal") ($(tail -3 "$work/err"))"
  has err "Run stopped by an interrupt."
  # A stopped run is not judged: no verdict or next steps of an ended one.
  hasnt out "Not passed"
  hasnt out "Next:"
  stopped_whole "$signal"
  [ -e "$proj/.claude" ] && fail "$signal: the floor's .claude outlived the run"
  # Right after the exit, before any other start: the commit is in.
  repository_whole "$signal" "$proj"
  "$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  hasnt err "Another tolvar run is using this workspace"
  repository_whole "$signal, then continue" "$proj"
done

# A second signal while the first one's import runs: git is held at the
# import's fetch from the session repository once the base has committed (a
# wrapper on PATH, the real git behind it) until the second signal has
# ended the run.
real_git=$(command -v git)
mkdir -p "$work/gitbin"
cat >"$work/gitbin/git" <<EOF
#!/bin/sh
case " \$* " in
  *" fetch "*git-sessions*) if [ -d "\$FAKE_DIR/held" ] && mkdir "\$FAKE_DIR/importing" 2>/dev/null; then
      until [ -e "\$FAKE_DIR/go-import" ]; do sleep 0.05; done
    fi ;;
esac
exec "$real_git" "\$@"
EOF
chmod +x "$work/gitbin/git"
PATH="$work/gitbin:$PATH" start_committed_run twice
kill -s INT "$pid"
wait_until test -d "$FAKE_DIR/importing" || fail "twice: the import never started"
kill -s TERM "$pid"
wait "$pid"
status=$?
touch "$FAKE_DIR/go-import"
[ "$status" -eq 143 ] || fail "twice: status $status, want 143 ($(tail -3 "$work/err"))"
has err "Run stopped by an interrupt."
stopped_whole twice
"$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
hasnt err "Another tolvar run is using this workspace"
repository_whole "twice, then continue" "$proj"

# The single-shot road (a `codex exec` call per step, no session
# repository: the base's git cannot write the user's repository at all)
# stopped by an interrupt while its base waits on a fifo nobody writes: it
# ends by the signal as a stopped run, nothing of the base's left (its
# placeholders, the run lock), every ref where it was.
fifo="$work/never-written"
mkfifo "$fifo"
trap '(exec 3<>"$fifo") 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/single"
cat >"$work/single/codex" <<EOF
#!/bin/sh
case " \$* " in
  *" exec "*) git commit -q --allow-empty -m turn 2>/dev/null && git rev-parse HEAD >>"\$FAKE_DIR/commits"
    mkdir -p "\$FAKE_DIR/held" ;;
esac
exec "$here/../fixtures/host/bin/codex" "\$@"
EOF
chmod +x "$work/single/codex"
proj="$work/notes-single"
mkdir -p "$proj"
git -C "$proj" init -q -b main && printf '# notes\n' >"$proj/README.md" &&
  git -C "$proj" add README.md && git -C "$proj" commit -q -m start && git -C "$proj" branch keep
FAKE_DIR="$work/fake-single"
mkdir -p "$FAKE_DIR"
FAKE_DIR="$FAKE_DIR" TOLVAR_CODEX_BIN="$work/single/codex" TOLVAR_LEGACY_PIPELINE=1 TOLVAR_CONTINUOUS=0 \
  FAKE_BASE_STEPS="$(printf '{"--version":[{"out":"codex-cli 0.46.0"}],"exec":[{"replay":"%s"}]}' "$fifo")" \
  "$bin" run "a small notes page" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null &
pid=$!
wait_until test -d "$FAKE_DIR/held" || fail "single-shot: the base never started its call"
kill -s INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "single-shot: status $status, want 130 ($(tail -3 "$work/err"))"
has err "Run stopped by an interrupt."
stopped_whole single-shot
[ -e "$FAKE_DIR/commits" ] && fail "single-shot: the base's git wrote the user's repository"
# Every ref (the run's own branch among them) still at the start commit.
[ "$(git -C "$proj" for-each-ref --format='%(objectname)' | sort -u)" = "$(git -C "$proj" rev-parse keep)" ] ||
  fail "single-shot: a ref moved: $(git -C "$proj" for-each-ref | tr '\n' ' ')"
[ -z "$(sessions_left)" ] || fail "single-shot: a session outlived the run: $(sessions_left)"
[ -e "$proj/.tolvar/run.lock" ] && fail "single-shot: the run lock outlived the run"

[ "$failures" -eq 0 ] && echo "session signals: ok"
exit "$failures"
