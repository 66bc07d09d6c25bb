#!/usr/bin/env bash
# The program's start-up must not grow with the libraries it uses. In a
# release build `tolvar` is a fully static front (no dynamic loader, no
# shared library) that answers `hook` and `--version` and hands everything
# else to `tolvar-core` beside it; the core may need only the C library at
# run time (everything else linked statically or loaded with dlopen on first
# use; see cmake/TolvarDeps.cmake) and packs its relative relocations. Fails
# when either half gains what the start-up design does not allow.
# Usage: startup_deps.sh <path to tolvar>
set -eu
bin="$1"
core="$(dirname "$bin")/tolvar-core"
needed_of() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

if printf '%s\n' "$(needed_of "$bin")" | grep -q '^libasan'; then
  echo "skip: sanitizer build (its runtime needs the shared C++ library; there is no static front)"
  exit 0
fi

# The front: no program interpreter and no dynamic section at all.
if readelf -l "$bin" | grep -q 'INTERP' || [ -n "$(needed_of "$bin")" ]; then
  echo "FAIL: the front executable is not fully static:"
  readelf -l "$bin" | grep -A1 INTERP || true
  printf '  %s\n' $(needed_of "$bin")
  exit 1
fi
[ -x "$core" ] || { echo "FAIL: no tolvar-core beside $bin"; exit 1; }
# The front carries no Unicode data archive: the hook's checks need none,
# and the full one would be most of what every call of the base maps.
data_size="$(nm -S "$bin" 2>/dev/null | awk '$4 ~ /^icudt[0-9]+_dat$/ { print $2 }' | head -n 1)"
if [ -n "$data_size" ] && [ $((16#$data_size)) -gt 4096 ]; then
  echo "FAIL: the front links the Unicode library's full data archive ($((16#$data_size)) bytes)"
  exit 1
fi

needed="$(needed_of "$core")"
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$'
bad="$(printf '%s\n' "$needed" | grep -Ev "$allowed" || true)"
if [ -n "$bad" ]; then
  echo "FAIL: tolvar-core needs shared libraries the start-up design does not allow:"
  printf '  %s\n' $bad
  echo "Link them from a static archive, or load them with dlopen on first use."
  exit 1
fi
# Packed relative relocations keep the loader's work small.
readelf -d "$core" | grep -q '(RELR)' || { echo "FAIL: relative relocations are not packed (DT_RELR)"; exit 1; }
echo "startup_deps: the front is static; tolvar-core needs only: $(printf '%s ' $needed)"
