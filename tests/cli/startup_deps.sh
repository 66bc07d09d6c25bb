#!/usr/bin/env bash
# The executable's start-up must not grow with the libraries it uses: it may
# need only the C library at run time (everything else is linked statically
# or loaded with dlopen on first use; see cmake/TolvarDeps.cmake). Fails when
# a shared library slips into the executable's dynamic section.
# Usage: startup_deps.sh <path to tolvar>
set -eu
bin="$1"
needed="$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if printf '%s\n' "$needed" | grep -q '^libasan'; then
  echo "skip: sanitizer build (its runtime needs the shared C++ library)"
  exit 0
fi
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$'
bad="$(printf '%s\n' "$needed" | grep -Ev "$allowed" || true)"
if [ -n "$bad" ]; then
  echo "FAIL: the executable needs shared libraries the start-up design does not allow:"
  printf '  %s\n' $bad
  echo "Link them from a static archive, or load them with dlopen on first use."
  exit 1
fi
# Packed relative relocations keep the loader's work small.
readelf -d "$bin" | grep -q '(RELR)' || { echo "FAIL: relative relocations are not packed (DT_RELR)"; exit 1; }
echo "startup_deps: the executable needs only: $(printf '%s ' $needed)"
