# Shared by the tests that run the same payloads through the static front
# and through `tolvar-core` beside it and compare the answers. Sourced with
# the front's path as the first argument: sets `bin`, `core`, `tmp` (removed
# on exit) and `root` (a project with .tolvar and src under tmp), or skips
# (exit 77) where there is no front, as in the sanitizer build.
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
core="$(dirname "$bin")/tolvar-core"
if [ ! -x "$core" ]; then
  echo "skip: no static front here (sanitizer build)"
  exit 77
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
root="$tmp/proj"
mkdir -p "$root/.tolvar" "$root/src" "$tmp/home"
failures=0

# front_pair_agree NAME FRONT_ANSWER CORE_ANSWER: counts a failure, with both
# answers, when the two programs disagree.
front_pair_agree() {
  [ "$2" = "$3" ] && return 0
  echo "FAIL: $1: the front and the full program disagree"
  echo "  front: ${2:-(nothing)}"
  echo "  core:  ${3:-(nothing)}"
  failures=$((failures + 1))
}
