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
# The script and what it starts find `python3` as the interpreter it names
# here, started directly: a version manager's shim on PATH (pyenv's is a
# shell script that runs its own program first) cost more than most of the
# short checks a script runs with it.
if python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) && [ -x "$python" ]; then
  mkdir "$above/bin" && ln -s "$python" "$above/bin/python3" && PATH="$above/bin:$PATH"
fi
TMPDIR=$above/t GIT_CEILING_DIRECTORIES=$above/t "$@"
code=$?
after=$(listing)
if [[ $before != "$after" ]]; then
  echo "[fence] the repository above the script's root changed:"
  diff <(echo "$before") <(echo "$after")
  code=1
fi
extra=$(cd "$above" && ls -A | grep -vx -e .git -e t -e bin)
[[ -d $above/bin && $(ls -A "$above/bin") != python3 ]] && extra="$extra bin/$(ls -A "$above/bin" | grep -vx python3)"
[[ -n $extra ]] && { echo "[fence] written above the script's root: $extra"; code=1; }
[[ -e $above/t/.git || -L $above/t/.git ]] && { echo "[fence] a .git was made in the script's root itself"; code=1; }
exit $code
