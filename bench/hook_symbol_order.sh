#!/usr/bin/env bash
# Writes the order in which the linker lays out the static front
# (src/app/front_symbol_order.txt): every function the front runs and every
# variable and constant it reads or writes for the hook's checks and
# `--version`, those that every check touches first (start-up, payload
# reading, exit), then those fewer checks touch. The kernel maps a program's
# code and constants in blocks of pages as they are first touched, and gives
# each written page of its variables a fresh copy: kept together, what runs
# together costs a few page faults instead of one per place it is spread
# over.
#
# The profile is valgrind's record of every instruction and memory access
# of each run (lackey), mapped back to the front's symbols, taken from a
# Release front. The C library picks its string and memory functions for
# the processor it starts on (valgrind's differs from the machine's, and the
# users' from both), so each one touched brings every variant of its family.
# Run it again when the hook's path changes much; a symbol the list lacks is
# only placed after the listed ones, so a stale list costs speed, never a
# wrong verdict.
# Usage: bench/hook_symbol_order.sh [path to tolvar] > src/app/front_symbol_order.txt
set -euo pipefail

bin="${1:-build/release/src/app/tolvar}"
[ -x "$bin" ] || { echo "no tolvar binary at $bin (pass its path as the first argument)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed to profile the front" >&2; exit 2; }
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
root="$tmp/proj"
mkdir -p "$root/.tolvar" "$root/src/components" "$tmp/home" "$tmp/profiles"

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../scripts" && pwd)"
python3 "$scripts/hook_payloads.py" --common "$root" "$tmp" >"$tmp/common-calls"

# The front's image: from its first mapped byte to the end of its variables.
image="$(readelf -lW "$bin" | python3 -c '
import sys
loads = [l.split() for l in sys.stdin if l.split()[:1] == ["LOAD"]]
print(f"{int(loads[0][2], 16):x} {max(int(f[2], 16) + int(f[5], 16) for f in loads):x}")')"

# One run's touched addresses inside the image, each once, in the order
# first touched: "I <hex>" for code, "D <hex>" for data.
profile() {  # name, stdin file, arguments...
  local name="$1" input="$2"
  shift 2
  (cd "$root" && HOME="$tmp/home" TOLVAR_GOVERN_ROOT="$root" valgrind --tool=lackey --trace-mem=yes --log-fd=3 \
    "$bin" "$@" <"$input" 3>&1 >/dev/null 2>"$tmp/profiles/$name.log") |
    python3 -c '
import sys
lo, hi = (int(x, 16) for x in sys.argv[1:3])
seen = set()
out = sys.stdout
for line in sys.stdin:
    # "I  addr,size" for an instruction; " L addr,size", " S ...", " M ..." for data.
    if len(line) < 4 or line[0] == "=":
        continue
    address = line[3:].split(",", 1)[0]
    kind = "I" if line[0] == "I" else "D"
    if (kind, address) in seen:
        continue
    seen.add((kind, address))
    value = int(address, 16)
    if lo <= value < hi:
        out.write(f"{kind} {value:x}\n")
' $image >"$tmp/profiles/$name" ||
    { echo "profiling $name failed:" >&2; cat "$tmp/profiles/$name.log" >&2; exit 1; }
}
# The same run's code as this processor runs it outside valgrind
# (scripts/native_steps.py): the start-up sets up the kernel's vDSO, which
# valgrind does not give its guest, and the C library's variants are chosen
# for this processor. Single steps are slow, so only the start-up and the
# two checks the base calls most are stepped.
step() {  # name, stdin file, arguments...
  local name="$1" input="$2"
  shift 2
  (cd "$root" && HOME="$tmp/home" TOLVAR_GOVERN_ROOT="$root" python3 "$scripts/native_steps.py" $image "$input" "$bin" "$@") \
    >>"$tmp/profiles/$name"
}

# The checks the base calls most come first: their code leads where runs tie.
# Only the common calls (hook_payloads.COMMON) are listed: what only a denial
# or a large text runs is laid out after them, with the cold code.
profile 1-version /dev/null --version
n=2
while read -r name check; do
  profile "$n-$name" "$tmp/$name.json" hook "$check"
  # An audit once more: the log exists now, as after a session's first call.
  if [ "$check" = tool-audit ]; then profile "$n-$name-appended" "$tmp/$name.json" hook "$check"; fi
  n=$((n + 1))
done <"$tmp/common-calls"
step 1-version /dev/null --version
step 2-ls "$tmp/ls.json" hook pre-bash
step 3-write "$tmp/write.json" hook pre-write

nm --defined-only -S "$bin" >"$tmp/symbols"
python3 - "$tmp/profiles" "$tmp/symbols" "$scripts" <<'PY'
import bisect, os, re, sys
folder, symbols_file = sys.argv[1:3]

# Every symbol, by address; aliases at one address all stand for it. One
# without a size (start-up code written in assembly) reaches to the next.
# A front laid out after the link (scripts/optimize_front.py) names a
# function's original "name.org.0" and its moved cold blocks "name.cold.0":
# both stand for the function; BOLT's own markers stand for nothing.
bolt_suffix = re.compile(r"\.(org|cold)\.[0-9]+$")
starts, spans = [], {}
for line in open(symbols_file, encoding="utf-8", errors="replace"):
    fields = line.split()
    if len(fields) == 3:
        fields.insert(1, "")
    if len(fields) != 4 or fields[2] in "aAUwv" or fields[3].startswith(".") or fields[3].startswith("__BOLT") \
            or fields[3] in ("__hot_start", "__hot_end"):
        continue
    fields[3] = bolt_suffix.sub("", fields[3])
    start, size = int(fields[0], 16), int(fields[1], 16) if fields[1] else None
    if size == 0:
        continue
    if start not in spans:
        starts.append(start)
        spans[start] = (size, [])
    known, names = spans[start]
    spans[start] = (max(size or 0, known or 0) or None, names + [fields[3]])
starts.sort()
for here, after in zip(starts, starts[1:] + [starts[-1] + 1]):
    if spans[here][0] is None:
        spans[here] = (after - here, spans[here][1])

def symbol_at(address):
    i = bisect.bisect_right(starts, address) - 1
    if i < 0:
        return None
    start = starts[i]
    size, names = spans[start]
    return start if address < start + size else None

# Per symbol: the first run and place it was touched in.
runs = sorted(n for n in os.listdir(folder) if not n.endswith(".log"))
seen = {}
for index, run in enumerate(runs):
    place = 0
    for line in open(os.path.join(folder, run), encoding="utf-8"):
        start = symbol_at(int(line.split()[1], 16))  # a symbol's start stands for its names
        if start is None:
            continue
        seen.setdefault(start, (index, place))
        place += 1
# Each symbol stands where the first run that touched it first did: the
# start-up, then what `ls` adds, then what the 5 KB write adds, and so on,
# so each of the checks the base calls most runs in one stretch.
order = sorted(seen, key=lambda s: seen[s])

# The C library's variants of the functions the hook uses, for every
# processor (the one valgrind emulates, this one and the users' differ), all
# together at the start, by processor generation: a processor then runs its
# own few pages of them, wherever the rest of the code goes (the post-link
# layout leaves them in place). Those for transactional memory (rtm) are
# left out: their processors' maker has switched it off.
sys.path.insert(0, sys.argv[3])
import libc_variants
all_names = sorted({n for _, names in spans.values() for n in names})
families = {}
for n in all_names:
    if libc_variants.family(n) and "_rtm" not in n:
        families.setdefault(libc_variants.family(n), []).append(n)
used = {libc_variants.family(n) for start in order for n in spans[start][1]} - {None}
variants = sorted((n for f in used for n in families.get(f, [])), key=lambda n: (libc_variants.generation(n), n))
# Their resolvers, all run at start-up, just before them: one stretch.
resolvers = [n for start in order if any(libc_variants.is_resolver(m) for m in spans[start][1])
             for n in spans[start][1]]

written = set()
print("# The static front's symbols in the order the linker lays them out;")
print("# written by bench/hook_symbol_order.sh from a profile of the hook's checks.")
for n in resolvers + variants + [n for start in order for n in spans[start][1]]:
    if n not in written:
        written.add(n)
        print(n)
PY
