#!/usr/bin/env bash
# After a failed ctest run in build directory $1: print each failed test's own
# output again, last, so a log cut to its tail still shows why it failed.
set -u
dir="${1:?usage: show_failed_tests.sh BUILD_DIR}"
failed="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
[ -f "$failed" ] && [ -f "$log" ] || exit 0
while IFS=: read -r _ name; do
  [ -n "$name" ] || continue
  echo "===== output of the failed test $name (its last 80 lines) ====="
  awk -v name="$name" '
    $0 ~ ("^[0-9]+/[0-9]+ Testing: " name "$") { inside = 1; next }
    inside && /^<end of output>$/ { exit }
    inside { print }
  ' "$log" | tail -80
done <"$failed"
