#!/usr/bin/env bash
# The static front carries no Unicode data archive (the hook's checks use only
# what the Unicode library has compiled in). This runs payloads whose verdicts
# depend on Unicode properties (white space, letters, digits, upper case,
# lower-casing) through the front and through `tolvar-core`, which has the
# full archive, and fails when any answer differs. Release builds only: the
# sanitizer build has no front.
# Usage: front_unicode.sh <path to tolvar>
set -eu
source "$(dirname "$0")/lib/front_pair.sh" "$1"

python3 - "$root" "$tmp/cases" <<'PY'
import json, os, sys
root, out = sys.argv[1], sys.argv[2]
os.makedirs(out)
key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag"
writes = [
    f'const k = "{key}";\n',                       # the plain case: denied
    f'const clé = "{key}";\n',                     # a non-ASCII letter before the secret's name
    f'const ÉTAT = "{key}";\n',                    # upper-case letters outside ASCII
    f'const x\u00a0=\u3000"{key}";\n',              # no-break and ideographic spaces
    f'const n = "١٢٣{key}";\n',                     # Arabic-Indic digits glued to it
    f'const ΑΠΙ_ΚΕΥ = "{key}";\n',                  # Greek capitals
    'const greeting = "Grüß Gott — ÇA VA? 你好";\n',  # ordinary text, passes
    '<p style={{ color: "#FF0000" }}>İstanbul ǅ ẞ</p>\n',
]
commands = [
    "rm -rf /", "rm\u00a0-rf /", "rm -rf\u3000/", "ＲＭ -rf /", "echo \u2028 rm -rf /",
    "git push --force origin main", "ls -la", "echo Ä ö ü",
]
n = 0
for content in writes:
    n += 1
    with open(os.path.join(out, f"{n:02d}-pre-write.json"), "w", encoding="utf-8") as f:
        json.dump({"tool_name": "Write", "tool_input": {"file_path": root + "/src/a.tsx", "content": content}}, f,
                  ensure_ascii=False)
for command in commands:
    n += 1
    with open(os.path.join(out, f"{n:02d}-pre-bash.json"), "w", encoding="utf-8") as f:
        json.dump({"tool_name": "Bash", "tool_input": {"command": command}}, f, ensure_ascii=False)
PY

cd "$root"
export TOLVAR_GOVERN_ROOT="$root" HOME="$tmp/home"
denied=0
for payload in "$tmp"/cases/*.json; do
  check="${payload##*-pre-}"
  check="pre-${check%.json}"
  front_answer="$("$bin" hook "$check" <"$payload" 2>/dev/null)"
  core_answer="$("$core" hook "$check" <"$payload" 2>/dev/null)"
  [ -z "$core_answer" ] || denied=$((denied + 1))
  front_pair_agree "$(basename "$payload")" "$front_answer" "$core_answer"
done
# The cases must reach both outcomes, or they would show nothing.
if [ "$denied" -eq 0 ]; then
  echo "FAIL: no case was denied; the payloads do not reach the checks"
  exit 1
fi
[ "$failures" -eq 0 ] || exit 1
echo "front_unicode: the front and the full program agree on every case ($denied denied)"
