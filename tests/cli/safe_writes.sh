#!/usr/bin/env bash
# Writes that stay inside the project and never destroy a good copy: links a
# repository ships at tolvar's output paths are replaced, never written
# through; a linked output/ or .tolvar/ is refused before anything is
# written; a write that runs out of room keeps the previous file whole and
# says it failed.
set -u
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
unset LC_MESSAGES LANG LANGUAGE TOLVAR_LOG
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS DIR ARGS...: runs the program in DIR with no input; checks the status.
run() {
  local name=$1 want=$2 dir=$3
  shift 3
  (cd "$dir" && env LC_ALL=en_US.UTF-8 "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null)
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: status $got, want $want ($(tail -3 "$work/err"))"
}
has() { grep -qF -- "$2" "$work/$1" || fail "missing in $1: $2"; }

outside="$work/outside"
mkdir -p "$outside"
stand_in() { printf 'export PATH=/usr/bin  # %s\n' "$1" >"$outside/$1"; }
unchanged() {
  local name
  for name in "$@"; do
    grep -qx "export PATH=/usr/bin  # $name" "$outside/$name" || fail "$name outside the project was changed"
  done
}

# --- links at the output paths are replaced ------------------------------------
proj="$work/shop"
mkdir -p "$proj/output" "$proj/.tolvar/audit"
links=(output/shop-prd.md output/shop-review-report.md output/shop-compliance-mapping.json
  .tolvar/audit/security-scan.json .tolvar/audit/sast-findings.json .tolvar/audit/runtime-proof.json)
names=()
for rel in "${links[@]}"; do
  name=$(basename "$rel")
  stand_in "$name"
  names+=("$name")
  ln -s "$outside/$name" "$proj/$rel"
done
run "run over links" 0 "$proj" run --mode auto "a small shop with a cart"
run "report --review over links" 1 "$proj" report --review
run "report over links" 0 "$proj" report
run "verify --runtime over links" 1 "$proj" verify --runtime  # nothing to start: not verified
unchanged "${names[@]}"
for rel in output/shop-prd.md output/shop-review-report.md output/shop-compliance-mapping.json \
  .tolvar/audit/security-scan.json .tolvar/audit/runtime-proof.json; do
  [ -L "$proj/$rel" ] && fail "$rel is still a link"
  [ -s "$proj/$rel" ] || fail "$rel was not written in the project"
done
[ "$(ls "$outside" | wc -l)" -eq "${#links[@]}" ] || fail "files appeared outside the project: $(ls "$outside")"

# --- a linked output/ or .tolvar/ is refused --------------------------------------
for folder in output .tolvar; do
  proj="$work/linked-$folder"
  target="$outside/$folder-target"
  mkdir -p "$proj" "$target"
  ln -s "$target" "$proj/$folder"
  run "run with a linked $folder" 1 "$proj" run --mode auto "a small shop"
  has err "its $folder folder is a symbolic link"
  run "report with a linked $folder" 1 "$proj" report
  [ -z "$(ls -A "$target")" ] || fail "a linked $folder received files: $(ls -A "$target")"
done

# --- a write that runs out of room keeps the old copy ---------------------------
proj="$work/full"
mkdir -p "$proj"
run "first run" 0 "$proj" run --mode auto "a small shop with a cart"
run "first report" 0 "$proj" report
mapping="$proj/output/full-compliance-mapping.json"
[ -s "$mapping" ] || fail "no compliance mapping to keep"
cp "$mapping" "$work/mapping.before"
size=$(stat -c %s "$mapping")
# A file-size limit below the mapping's size stands for a full disk.
(
  trap '' XFSZ
  ulimit -f $(((size / 2) / 512))
  cd "$proj" && env LC_ALL=en_US.UTF-8 "$bin" report >"$work/out" 2>"$work/err" </dev/null
)
status=$?
[ "$status" -eq 1 ] || fail "report under a full disk: status $status, want 1"
has err "Could not write $mapping; the previous copy is kept as it was."
grep -q "Wrote " "$work/out" && fail "report claimed a write that failed"
cmp -s "$mapping" "$work/mapping.before" || fail "the failed write changed the mapping"
ls "$proj/output" | grep -q '\.tmp-' && fail "a temporary file was left in output/"

# --- on a full disk (a small tmpfs over output/, where the kernel allows one) ---
if unshare --user --map-root-user --mount true 2>/dev/null; then
  cp "$mapping" "$work/mapping.keep"
  unshare --user --map-root-user --mount bash -c '
    set -u
    out="$1/output"; bin="$2"; work="$3"
    mkdir -p "$work/saved" && cp -a "$out/." "$work/saved/"
    mount -t tmpfs -o size=64k tmpfs "$out" && cp -a "$work/saved/." "$out/" || exit 9
    # Fill what room is left, so the next write finds none.
    head -c 1M /dev/zero >"$out/filler" 2>/dev/null
    cd "$1" && env LC_ALL=en_US.UTF-8 "$bin" report >"$work/out" 2>"$work/err" </dev/null
    echo $? >"$work/status"
    cp "$out/full-compliance-mapping.json" "$work/mapping.after"
    ls "$out" >"$work/listing"
  ' _ "$proj" "$bin" "$work"
  [ "$(cat "$work/status" 2>/dev/null)" = 1 ] || fail "report on a full tmpfs: status $(cat "$work/status" 2>/dev/null)"
  has err "the previous copy is kept as it was"
  cmp -s "$work/mapping.after" "$work/mapping.keep" || fail "a full disk changed the mapping"
  grep -q '\.tmp-' "$work/listing" && fail "a temporary file was left on the full disk"
else
  echo "note: no user namespaces here; the full-tmpfs case is covered by the file-size limit above"
fi

# --- a huge file is skipped, not read: memory stays far below its size ---------
proj="$work/huge"
mkdir -p "$proj/src"
(cd "$proj" && env LC_ALL=en_US.UTF-8 "$bin" run --mode auto "a small shop" >/dev/null 2>&1 </dev/null)
printf 'export const ok = 1;\n' >"$proj/src/app.js"
truncate -s 2G "$proj/src/bundle.js"
# The peak memory of the child, from the kernel's own account of it.
peak_kib() {
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
print(usage.ru_maxrss)
PY
}
for command in "report --review" "ci"; do
  peak=$(cd "$proj" && peak_kib env LC_ALL=en_US.UTF-8 "$bin" $command)
  [ "$peak" -lt $((1024 * 1024)) ] || fail "$command on a 2 GiB file peaked at $peak KiB"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
