#!/usr/bin/env bash
# One language for the whole process: every command of the offline pipeline
# reads its language the same way (the user's `lang`, else the locale, else
# English) and prints its lines in that language only. Under English no Han
# character appears; under Traditional Chinese no Simplified-only character.
# The requirements given are ASCII, so no Han text can come from the user.
# Usage: lang.sh <path to tolvar>
set -u
bin="$1"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export NO_COLOR=1 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
unset LC_ALL LC_MESSAGES LANG LANGUAGE TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN \
  TOLVAR_RUN_BUDGET_SECS XDG_CONFIG_HOME GH_TOKEN GITHUB_TOKEN
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Common characters that only Simplified Chinese writes this way (查 and 行
# are written alike in both scripts, so they are no sign of Simplified text).
simplified_only='这个们为发开会时过说对从数据现实体质门检运'

# session NAME: runs the offline pipeline and the reporting commands with the
# environment of the caller, collecting everything they print in $work/NAME.all.
session() {
  local name=$1 root="$work/$1"
  local all="$root.all"
  mkdir -p "$root/guarded" "$root/auto" "$root/quick"
  : >"$all"
  step() { "$bin" "$@" >>"$all" 2>&1 </dev/null; }
  step --help
  step run --help
  step init --project-root "$root/guarded"
  step run "a small web shop" --project-root "$root/guarded"
  step continue --project-root "$root/guarded"
  step continue --project-root "$root/guarded"
  step continue --project-root "$root/guarded"
  step redo docs --project-root "$root/guarded"
  step report --project-root "$root/guarded"
  step verify --project-root "$root/guarded"
  step run "a todo list app" --mode auto --project-root "$root/auto"
  (cd "$root/auto" && git init -q && git add -A && git -c user.email=t@example.com -c user.name=t commit -qm base) >/dev/null 2>&1
  step pr --project-root "$root/auto"
  step quick "change the header text" --project-root "$root/quick"
  step usage
  step lessons --project-root "$root/guarded"
  step doctor --project-root "$root/guarded"
  [ -s "$all" ] || fail "$name: the commands printed nothing"
}

# What the user types is quoted ("做一个登录页" in a help example, a requirement
# echoed back): it is left out before the lines are searched.
unquoted() { LC_ALL=C.UTF-8 sed -E 's/"[^"]*"//g; s/“[^”]*”//g' "$1"; }
han_lines() { unquoted "$1" | LC_ALL=C.UTF-8 grep -nP '[\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}]'; }
simplified_lines() { unquoted "$1" | LC_ALL=C.UTF-8 grep -nP "[$simplified_only]"; }

# --- English: an English locale, and C.UTF-8 (many containers' default) --------------
for locale in en_US.UTF-8 C.UTF-8; do
  name="en-${locale%%.*}"
  mkdir -p "$work/$name-home"
  HOME="$work/$name-home" LANG="$locale" session "$name"
  if han_lines "$work/$name.all" >"$work/$name.han"; then
    fail "LANG=$locale prints Chinese:"
    head -20 "$work/$name.han"
  fi
  grep -qF 'PR mode' "$work/$name.all" || fail "LANG=$locale: no English pr header"
  grep -qF '(from the environment, LANG='"$locale"')' "$work/$name.all" || fail "LANG=$locale: doctor does not say why"
done

# --- Traditional Chinese from the locale --------------------------------------------
mkdir -p "$work/tw-home"
HOME="$work/tw-home" LANG=zh_TW.UTF-8 session tw
if simplified_lines "$work/tw.all" >"$work/tw.simplified"; then
  fail "LANG=zh_TW.UTF-8 prints Simplified Chinese:"
  head -20 "$work/tw.simplified"
fi
han_lines "$work/tw.all" >/dev/null || fail "LANG=zh_TW.UTF-8 prints no Chinese at all"

# --- Simplified Chinese from the configuration, over an English locale --------------
mkdir -p "$work/cn-home/.tolvar"
printf 'lang = "zh-CN"\n' >"$work/cn-home/.tolvar/config.toml"
HOME="$work/cn-home" LANG=en_US.UTF-8 session cn
grep -qF 'PR 模式' "$work/cn.all" || fail 'lang = "zh-CN": pr does not print its Chinese header'
grep -qF 'AI 编码的项目总监 Agent' "$work/cn.all" || fail 'lang = "zh-CN": the root help is not Chinese'
grep -qF '质量门结果' "$work/cn.all" || grep -qF '质量门' "$work/cn.all" || fail 'lang = "zh-CN": no Chinese quality lines'
grep -qF 'lang = "zh-CN"' "$work/cn.all" || fail 'lang = "zh-CN": doctor does not name the configured language'

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok"
