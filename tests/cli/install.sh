#!/usr/bin/env bash
# End-to-end checks of `tolvar install` and `tolvar uninstall` against the
# built program, in temporary repositories with a temporary HOME.
# Usage: install.sh <path to tolvar>
set -u

bin="$1"
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac
bindir="$(dirname "$bin")"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tmp="$(cd "$tmp" && pwd -P)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export HOME="$tmp/home"
unset XDG_CONFIG_HOME USERPROFILE TOLVAR_GOVERN_ROOT
mkdir -p "$HOME"
git_quiet() { git -c init.defaultBranch=main -c user.email=t@example.com -c user.name=t "$@" >/dev/null 2>&1; }

if "$bin" install --project-root "$tmp/probe" 2>&1 | grep -q 'not built yet'; then
  echo "skip: \`$bin install\` is not part of this build"
  exit 0
fi
rm -rf "$tmp/probe"

# The program the hooks call: the front, whichever half runs install.
front="$bin"
[ -x "$bindir/tolvar" ] && front="$bindir/tolvar"

# --- Claude Code settings -------------------------------------------------------
proj="$tmp/proj"
mkdir -p "$proj/.claude"
cat >"$proj/.claude/settings.json" <<'JSON'
{"permissions": {"allow": ["Bash(ls)"]},
 "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "user-check"}]}]}}
JSON
(cd "$proj" && "$bin" install >"$tmp/out1" 2>&1) || fail "first install failed: $(cat "$tmp/out1")"
(cd "$proj" && "$bin" install --base claude-code >"$tmp/out2" 2>&1) || fail "second install failed"
settings="$proj/.claude/settings.json"
[ "$(grep -c "\"$front hook pre-write\"" "$settings")" -eq 1 ] || fail "not exactly one pre-write group"
[ "$(grep -c "\"$front hook pre-bash\"" "$settings")" -eq 1 ] || fail "not exactly one pre-bash group"
[ "$(grep -c "\"$front hook tool-audit\"" "$settings")" -eq 1 ] || fail "not exactly one tool-audit group"
user_line="$(grep -n '"user-check"' "$settings" | cut -d: -f1)"
ours_line="$(grep -n 'hook pre-write"' "$settings" | cut -d: -f1)"
[ -n "$user_line" ] && [ "$user_line" -lt "$ours_line" ] || fail "the user's group is not first"
grep -q '"Bash(ls)"' "$settings" || fail "the user's permissions were lost"
grep -q "^  → $settings\$" "$tmp/out2" || fail "report does not name the settings: $(head -3 "$tmp/out2")"
sed -n 3p "$tmp/out2" | grep -q 'export TOLVAR_GOVERN_ROOT=' || fail "report lacks the activation line"

# The registered hook answers through the front: a secret is denied.
payload="{\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":\"$proj/k.ts\",\"content\":\"const key = \\\"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\\\";\"}}"
answer="$(cd "$proj" && printf '%s' "$payload" | TOLVAR_GOVERN_ROOT="$proj" sh -c "$front hook pre-write")"
case "$answer" in *'"permissionDecision":"deny"'*) ;; *) fail "registered hook did not deny: $answer" ;; esac

# Removal keeps the user's group.
(cd "$proj" && "$bin" uninstall --host claude-code >/dev/null) || fail "uninstall --host claude-code failed"
grep -q 'hook pre-write' "$settings" && fail "system group left after uninstall"
grep -q '"user-check"' "$settings" || fail "uninstall removed the user's group"

# From the home directory: skipped, nothing created.
out="$(cd "$HOME" && "$bin" install 2>&1)" || fail "install from HOME failed"
case "$out" in "[skip] Not installing the Tolvar hook into the global ~/.claude"*) ;; *) fail "no skip: $out" ;; esac
[ -e "$HOME/.claude" ] && fail "install created ~/.claude"

# An invalid settings file is refused by name and left alone.
bad="$tmp/bad"
mkdir -p "$bad/.claude"
printf '{"permissions": ' >"$bad/.claude/settings.json"
out="$("$bin" install --project-root "$bad" 2>&1)" && fail "install accepted an invalid settings file"
case "$out" in *"$bad/.claude/settings.json"*) ;; *) fail "error does not name the file: $out" ;; esac
[ "$(cat "$bad/.claude/settings.json")" = '{"permissions": ' ] || fail "invalid settings file was changed"

# --- git pre-commit ---------------------------------------------------------------
repo="$tmp/repo"
git_quiet init "$repo"
hook="$repo/.git/hooks/pre-commit"
printf '#!/bin/sh\necho ran >> "%s/user-hook-ran"\n' "$tmp" >"$hook"
chmod 755 "$hook"
original="$(cat "$hook")"
mkdir -p "$repo/src"
(cd "$repo/src" && "$bin" install --base pre-commit >"$tmp/pc1" 2>&1) || fail "pre-commit install failed: $(cat "$tmp/pc1")"
(cd "$repo" && "$bin" install --host pre-commit >/dev/null 2>&1) || fail "second pre-commit install failed"
[ "$(grep -c '^# tolvar pre-commit governance hook$' "$hook")" -eq 1 ] || fail "not exactly one block"
[ "$(head -1 "$hook")" = '#!/bin/sh' ] || fail "interpreter line not first"
grep -qxF "$front ci --changed-only || exit \$?" "$hook" || fail "block does not run the front: $(cat "$hook")"

printf 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";\n' >"$repo/src/key.ts"
(cd "$repo" && git_quiet add src/key.ts && git_quiet commit -m secret) && fail "a staged secret was committed"
(cd "$repo" && git_quiet rm --cached -q src/key.ts) ; rm -f "$repo/src/key.ts"
printf 'export const answer = 42;\n' >"$repo/src/ok.ts"
(cd "$repo" && git_quiet add src/ok.ts && git_quiet commit -m clean) || fail "a clean commit was refused"
[ "$(cd "$repo" && git log --oneline | wc -l)" -eq 1 ] || fail "expected exactly one commit"
[ -f "$tmp/user-hook-ran" ] || fail "the user's own hook lines did not run"

(cd "$repo" && "$bin" uninstall --base pre-commit >/dev/null) || fail "uninstall --base pre-commit failed"
[ "$(cat "$hook")" = "$original" ] || fail "user's hook not restored: $(cat "$hook")"

fresh="$tmp/fresh"
git_quiet init "$fresh"
"$bin" install --base pre-commit --project-root "$fresh" >/dev/null || fail "install into a fresh repository failed"
[ -x "$fresh/.git/hooks/pre-commit" ] || fail "a created hook is not executable"
"$bin" uninstall --base pre-commit --project-root "$fresh" >/dev/null || fail "uninstall from a fresh repository failed"
[ -e "$fresh/.git/hooks/pre-commit" ] && fail "the hook install created was not deleted"

out="$("$bin" install --base codex --project-root "$fresh" 2>&1)"
[ $? -eq 2 ] || fail "unknown base did not exit 2 (a usage error)"
[ "$out" = "Error: Unknown install host 'codex'. Supported: \`claude-code\`, \`pre-commit\`." ] || fail "unknown base: $out"

# --- full uninstall on copies -------------------------------------------------------
copy="$tmp/copy"
mkdir -p "$copy"
cp "$bindir/tolvar" "$copy/"
[ -x "$bindir/tolvar-core" ] && cp "$bindir/tolvar-core" "$copy/"
home2="$tmp/home2"
mkdir -p "$home2/.tolvar/logs" "$tmp/xdg/tolvar"
victim="$tmp/victim"
git_quiet init "$victim"
"$copy/tolvar" install --base pre-commit --project-root "$victim" >/dev/null || fail "install from the copy failed"

# Without --yes and with nothing to read, the answer is no.
out="$(HOME="$home2" XDG_CONFIG_HOME="$tmp/xdg" "$copy/tolvar" uninstall --project-root "$victim" </dev/null 2>&1)"
[ $? -eq 0 ] || fail "declined uninstall did not exit 0"
case "$out" in *"Aborted. Nothing was removed."*) ;; *) fail "no abort line: $out" ;; esac
[ -d "$home2/.tolvar" ] && [ -x "$copy/tolvar" ] || fail "declined uninstall removed something"

out="$(HOME="$home2" XDG_CONFIG_HOME="$tmp/xdg" "$copy/tolvar" uninstall --yes --project-root "$victim" 2>&1)"
[ $? -eq 0 ] || fail "full uninstall failed: $out"
[ -e "$home2/.tolvar" ] && fail "~/.tolvar is still there"
[ -e "$tmp/xdg/tolvar" ] && fail "the XDG config directory is still there"
[ -e "$copy/tolvar" ] && fail "the front copy is still there"
[ -e "$copy/tolvar-core" ] && fail "the core copy is still there"
[ -e "$victim/.git/hooks/pre-commit" ] && fail "the project's pre-commit hook is still there"
case "$out" in *"Tolvar uninstalled. Thanks for trying it."*) ;; *) fail "no closing line: $out" ;; esac

# Empty or relative HOME / XDG_CONFIG_HOME never point at folders below the current directory.
copy2="$tmp/copy2"
mkdir -p "$copy2"
cp "$bindir/tolvar" "$copy2/"
[ -x "$bindir/tolvar-core" ] && cp "$bindir/tolvar-core" "$copy2/"
work="$tmp/work"
mkdir -p "$work/.tolvar/keep" "$work/rel/tolvar" "$work/rel/.tolvar"
out="$(cd "$work" && HOME=rel XDG_CONFIG_HOME=rel "$copy2/tolvar" uninstall --yes 2>&1)"
[ -d "$work/.tolvar/keep" ] || fail "a relative HOME removed the project's .tolvar"
[ -d "$work/rel/tolvar" ] || fail "a relative XDG_CONFIG_HOME removed ./rel/tolvar"
case "$out" in *"global config + data"*) fail "relative values were listed: $out" ;; esac
cp "$bindir/tolvar" "$copy2/" 2>/dev/null
[ -x "$bindir/tolvar-core" ] && cp "$bindir/tolvar-core" "$copy2/"
out="$(cd "$work" && HOME= XDG_CONFIG_HOME= "$copy2/tolvar" uninstall --yes 2>&1)"
[ -d "$work/.tolvar/keep" ] || fail "an empty HOME removed the project's .tolvar"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install/uninstall: all checks passed"
