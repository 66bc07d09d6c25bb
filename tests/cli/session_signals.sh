#!/usr/bin/env bash
# Ctrl+C, SIGTERM and SIGHUP while a run's session is in the middle of a
# turn that has committed: the run stops as an interrupted one, the user's
# repository is valid and untouched (the session's commit waits in the
# session's own repository), and the next start brings the commit in and
# clears what the stopped run left (its session, the floor's folder): the
# repository is whole.
set -u
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/scripted_codex.sh"
source "$here/lib/wait.sh"
source "$here/lib/committing_codex.sh"
# Job control, so the run started in the background keeps the default
# SIGINT (a script's background jobs ignore it otherwise).
set -m

for signal in INT TERM HUP; do
  proj="$work/notes-$signal"
  mkdir -p "$proj"
  git -C "$proj" init -q -b main && printf '# notes\n' >"$proj/README.md" &&
    git -C "$proj" add README.md && git -C "$proj" commit -q -m start && git -C "$proj" branch keep
  committing_codex "$signal"
  "$bin" run "a small notes page" --backend codex --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_until test -d "$FAKE_DIR/held" || fail "$signal: the session never committed"
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  case $signal in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  [ "$status" -eq "$want" ] || fail "$signal: status $status, want $want ($(tail -3 "$work/err"))"
  has err "Run stopped by an interrupt."
  [ "$(git -C "$proj" rev-parse keep)" = "$(git -C "$proj" rev-list --max-parents=0 main)" ] || fail "$signal: the user's branch moved"
  fsck=$(git -C "$proj" fsck --full --no-progress 2>&1)
  [ -z "$fsck" ] || fail "$signal: fsck right after the stop: $fsck"
  for made in .tolvarrc .claude/settings.local.json; do
    [ -e "$proj/$made" ] && fail "$signal: the placeholder $made outlived the run"
  done
  "$bin" continue --project-root "$proj" >"$work/out" 2>"$work/err" </dev/null
  hasnt err "Another tolvar run is using this workspace"
  [ -e "$proj/.claude" ] && fail "$signal: the floor's .claude outlived the next start"
  repository_whole "$signal" "$proj"
done

[ "$failures" -eq 0 ] && echo "session signals: ok"
exit "$failures"
