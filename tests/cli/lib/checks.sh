# The checks the end-to-end scripts share, each counting what failed in
# `failures`: `fail`, `run` (the program `bin` with no input, its output in
# $work/out and $work/err, its status checked), `has` and `hasnt` (text in
# one of those files). Source it once `bin` and `work` are set.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS ARGS...: runs the program with no input; checks the status.
run() {
  local name=$1 want=$2
  shift 2
  "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(tail -5 "$work/err"))"
}
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }
# A failure quotes the lines that matched, so a rare one says what it saw.
hasnt() {
  grep -qF -- "$2" "$work/$1" && fail "unexpected in $1: $2 (in: $(grep -F -- "$2" "$work/$1" | head -n 3 | tr '\n' ' '))"
}
