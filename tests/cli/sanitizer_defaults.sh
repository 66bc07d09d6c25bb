#!/usr/bin/env bash
# The sanitizer build's program carries the same sanitizer defaults as the
# test executables (intercept_tls_get_addr off: the leak check's tracer of
# GCC 13 and older crashes at exit on a dynamic TLS block otherwise), so the
# end-to-end scripts that run it do not depend on the caller's ASAN_OPTIONS;
# ASAN_OPTIONS still overrides the default. Other builds have no sanitizer.
# Usage: sanitizer_defaults.sh <path to tolvar>
set -u
bin="$1"
if ! readelf -d "$bin" | grep -q 'NEEDED.*libasan'; then
  echo "skip: not a sanitizer build"
  exit 77
fi
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
# The runtime lists each flag with the value it took ("Current Value: …").
value_of() { ASAN_OPTIONS="help=1${1:+:$1}" "$bin" --version 2>&1 |
  sed -n '/^\tintercept_tls_get_addr$/{n;s/.*(Current Value: \(.*\))$/\1/p}'; }
failures=0
default=$(value_of "")
[ "$default" = false ] || { echo "FAIL: the program's default intercept_tls_get_addr is '${default:-unlisted}', not false"; failures=1; }
overridden=$(value_of "intercept_tls_get_addr=1")
[ "$overridden" = true ] || { echo "FAIL: ASAN_OPTIONS did not override the default (got '${overridden:-unlisted}')"; failures=1; }
[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
