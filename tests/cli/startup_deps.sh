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

# The front installs no log sink (front_main.cpp), so nothing it links may
# write a log line: such a line would be lost.
if nm "$bin" | grep -q ' _ZN6tolvar3log5write'; then
  echo "FAIL: the front links the log writer but installs no log sink"
  exit 1
fi

# A list kept at namespace scope as an initializer list is built at run time
# (its array lands in .bss, filled by a constructor at every start, a page
# of variables for each call of the base); such lists are constexpr arrays.
built_at_start="$(nm "$bin" | awk '$2 ~ /^[bB]$/ && $3 ~ /^_ZGR.*6tolvar/ { print $3 }')"
if [ -n "$built_at_start" ]; then
  echo "FAIL: the front builds lists of ours at every start (make them constexpr arrays):"
  printf '  %s\n' $built_at_start
  exit 1
fi

# Linked by LLD, the front lays out the code the hook runs in the order of
# its list (src/app/front_symbol_order.txt): our own functions there must
# stand in that order, or the list no longer reaches the link.
order="$(cd "$(dirname "$0")/../.." && pwd)/src/app/front_symbol_order.txt"
if readelf -p .comment "$bin" 2>/dev/null | grep -q 'Linker:.*LLD'; then
  python3 - "$bin" "$order" <<'PY' || exit 1
import collections, subprocess, sys
binary, order = sys.argv[1], sys.argv[2]
where = collections.defaultdict(list)
for line in subprocess.run(["nm", binary], capture_output=True, text=True, check=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 3 and fields[1] in "tTwW":
        where[fields[2]].append(int(fields[0], 16))
listed = [l.strip() for l in open(order, encoding="utf-8") if l.strip() and not l.startswith("#")]
ours = [(name, where[name][0]) for name in listed if name.startswith("_ZN6tolvar") and len(where[name]) == 1]
if not ours:
    sys.exit("FAIL: none of the front's listed functions is in the front")
for (a, at_a), (b, at_b) in zip(ours, ours[1:]):
    if at_b < at_a:  # aliases (a constructor's two names) share one place
        sys.exit(f"FAIL: the front's code is not laid out in the order of its list: {b} stands before {a}")
PY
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
