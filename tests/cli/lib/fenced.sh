#!/bin/bash
# Runs one end-to-end script with a temporary root of its own (TMPDIR) that
# has a repository just above it, fenced off the way a user fences one off
# from git (GIT_CEILING_DIRECTORIES). The script fails when anything was
# written into that repository or beside the root, or when a .git appeared in
# the root itself. Usage: fenced.sh COMMAND [ARGS...]
set -u
above=$(mktemp -d "${TMPDIR:-/tmp}/above-XXXXXX") || exit 1
above=$(realpath "$above")
trap 'rm -rf "$above"' EXIT
mkdir -p "$above/.git/objects" "$above/.git/refs/heads" "$above/t"
chmod 0711 "$above" "$above/t"  # passable by others, as the usual temporary folder is
printf 'ref: refs/heads/main\n' > "$above/.git/HEAD"
printf '[core]\n\trepositoryformatversion = 0\n\tbare = false\n' > "$above/.git/config"
listing() { (cd "$above" && find .git -printf '%p %y %s\n' | LC_ALL=C sort && cat .git/HEAD .git/config | md5sum); }
before=$(listing)
TMPDIR=$above/t GIT_CEILING_DIRECTORIES=$above/t "$@"
code=$?
after=$(listing)
if [[ $before != "$after" ]]; then
  echo "[fence] the repository above the script's root changed:"
  diff <(echo "$before") <(echo "$after")
  code=1
fi
extra=$(cd "$above" && ls -A | grep -vx -e .git -e t)
[[ -n $extra ]] && { echo "[fence] written above the script's root: $extra"; code=1; }
[[ -e $above/t/.git || -L $above/t/.git ]] && { echo "[fence] a .git was made in the script's root itself"; code=1; }
exit $code
