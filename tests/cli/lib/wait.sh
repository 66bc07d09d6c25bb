# Waiting in the end-to-end scripts: a script waits for the event it then
# checks, never for a fixed time, and gives up only after a bound generous
# enough for a sanitizer build on a loaded two-core machine. A wait ends as
# soon as its event happens, so the bound costs nothing when all is well.
# TOLVAR_TEST_WAIT_SECS sets it (60 unless set); a wait for several steps'
# worth of work takes a multiple of it.
wait_secs=${TOLVAR_TEST_WAIT_SECS:-60}

# wait_limit SECONDS: the bound a wait uses. Once a check has failed the
# outcome is settled and what follows only gathers evidence, so later waits
# give up after a few seconds: a program that hangs or died cannot stretch a
# failing script past the test's time limit (which would also lose the
# sanitizer reports a script prints at its end).
wait_limit() {
  if [ "${failures:-0}" -ne 0 ] && [ "$1" -gt 5 ]; then echo 5; else echo "$1"; fi
}

# wait_until COMMAND...: until COMMAND succeeds, tried every tenth of a second
# for up to $wait_secs; fails when it never did. COMMAND runs in this shell,
# so a function may keep what it saw in a variable.
wait_until() {
  local wait_end=$((SECONDS + $(wait_limit "$wait_secs")))
  until "$@"; do
    [ "$SECONDS" -lt "$wait_end" ] || return 1
    sleep 0.1
  done
}

# not COMMAND...: succeeds when COMMAND fails (for wait_until).
not() { ! "$@"; }
