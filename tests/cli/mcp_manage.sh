#!/usr/bin/env bash
# `tolvar mcp-manage` run by the built program in a scratch project: install
# for all three bases, a Codex config.toml kept byte for byte outside the new
# section, a broken config.toml refused mid-way, list and remove.
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" NO_COLOR=1
mkdir -p "$HOME" "$work/proj/.git"
unset TOLVAR_LOG
proj=$(cd "$work/proj" && pwd -P)
cd "$proj" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- install for all three into an empty project --------------------------
"$bin" mcp-manage install github --backend all -- npx -y @mcp/server-github >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 0 ] || fail "install status: $(cat "$work/err")"
printf '%s\n' "[ok] Installed MCP server 'github' for claude-code." "  → $proj/.mcp.json" \
  "[ok] Installed MCP server 'github' for codex." "  → $proj/.codex/config.toml" \
  "[ok] Installed MCP server 'github' for opencode." "  → $proj/opencode.json" \
  "  The base discovers this from its config file on next launch." >"$work/want"
diff "$work/want" "$work/out" >/dev/null || fail "install output: $(diff "$work/want" "$work/out")"
[ -s "$work/err" ] && fail "install wrote to stderr: $(cat "$work/err")"
printf '{\n  "mcpServers": {\n    "github": {\n      "args": [\n        "-y",\n        "@mcp/server-github"\n      ],\n      "command": "npx"\n    }\n  }\n}\n' >"$work/want"
cmp -s "$work/want" .mcp.json || fail ".mcp.json: $(cat .mcp.json)"
printf '[mcp_servers.github]\ncommand = "npx"\nargs = ["-y", "@mcp/server-github"]\n' >"$work/want"
cmp -s "$work/want" .codex/config.toml || fail "config.toml: $(cat .codex/config.toml)"
python3 - <<'PY' || fail "opencode.json: $(cat opencode.json)"
import json
doc = json.load(open("opencode.json"))
assert doc == {"mcp": {"github": {"command": ["npx", "-y", "@mcp/server-github"], "enabled": True, "type": "local"}}}, doc
assert list(doc["mcp"]["github"]) == ["command", "enabled", "type"]
PY

out=$("$bin" mcp-manage list --backend codex 2>&1)
[ "$out" == "codex MCP servers (1) [.codex/config.toml]:
  • github: npx -y @mcp/server-github" ] || fail "list codex: $out"

# --- a config.toml the user wrote: only the new section differs -----------
cat >.codex/config.toml <<'TOML'
# my codex settings
model   =  "gpt-5"     # the model
approval_policy='on-request'

[profiles.fast]
model="o3"
  reasoning = { effort = "low" }

[mcp_servers.docs]
command = "docs-server"   # keep me

[tui]
notifications = true

# [mcp_servers.old]
# command = "retired"
TOML
cp .codex/config.toml "$work/before.toml"
"$bin" mcp-manage install api --backend codex -- https://mcp.example.com/sse extra words >/dev/null 2>"$work/err" </dev/null
[ $? -eq 0 ] || fail "install into user config: $(cat "$work/err")"
diff "$work/before.toml" .codex/config.toml >"$work/diff"
printf '%s\n' '11a12,14' '> [mcp_servers.api]' '> url = "https://mcp.example.com/sse"' '> ' >"$work/want"
cmp -s "$work/want" "$work/diff" || fail "diff of config.toml: $(cat "$work/diff")"
out=$("$bin" mcp-manage ls --backend codex)
[ "$out" == "codex MCP servers (2) [.codex/config.toml]:
  • docs: docs-server
  • api: https://mcp.example.com/sse" ] || fail "list after url install: $out"

# Replacing an entry keeps its place; removing it gives the file back.
"$bin" mcp-manage add docs --backend codex -- docs-server --port 1 >/dev/null 2>&1 || fail "replace docs"
grep -q '^args = \["--port", "1"\]$' .codex/config.toml || fail "docs not replaced: $(cat .codex/config.toml)"
"$bin" mcp-manage rm api --backend codex >"$work/out" 2>&1 || fail "remove api: $(cat "$work/out")"
[ "$(cat "$work/out")" == "[ok] Removed MCP server 'api' from codex." ] || fail "remove output: $(cat "$work/out")"
diff "$work/before.toml" .codex/config.toml >"$work/diff"
printf '%s\n' '10c10,11' '< command = "docs-server"   # keep me' '---' '> command = "docs-server"' \
  '> args = ["--port", "1"]' >"$work/want"
cmp -s "$work/want" "$work/diff" || fail "after replace and remove: $(cat "$work/diff")"

# --- an invalid config.toml: refused and untouched, earlier target kept ---
mkdir -p "$work/p2/.git" "$work/p2/.codex"
printf 'model = "gpt-5"\n[broken\n' >"$work/p2/.codex/config.toml"
cp "$work/p2/.codex/config.toml" "$work/broken.toml"
"$bin" mcp-manage install github --backend all --project-root "$work/p2" -- npx -y x >"$work/out" 2>"$work/err" </dev/null
status=$?
[ $status -eq 1 ] || fail "invalid config.toml: status $status"
cmp -s "$work/broken.toml" "$work/p2/.codex/config.toml" || fail "invalid config.toml was changed"
[ -f "$work/p2/.mcp.json" ] || fail ".mcp.json not written before the failure"
[ -e "$work/p2/opencode.json" ] && fail "opencode.json written after the failure"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "output before the failure: $(cat "$work/out")"
grep -q "^Error: $work/p2/.codex/config.toml exists but isn't valid TOML (.*); refusing to overwrite it and lose your codex config. Fix or remove it and retry.$" "$work/err" ||
  fail "refusal: $(cat "$work/err")"
ls -A "$work/p2/.codex" | grep -q tmp && fail "temporary file left"

# --- list and remove across targets ----------------------------------------
out=$("$bin" mcp-manage list 2>&1)
[ "$out" == "claude-code MCP servers (1) [.mcp.json]:
  • github: npx -y @mcp/server-github" ] || fail "list default: $out"
"$bin" mcp-manage remove github --backend all >"$work/out" 2>&1 || fail "remove all: $(cat "$work/out")"
[ "$(cat "$work/out")" == "[ok] Removed MCP server 'github' from claude-code.
[ok] Removed MCP server 'github' from opencode." ] || fail "remove all output: $(cat "$work/out")"
out=$("$bin" mcp-manage list --backend all 2>&1)
[ "$out" == "claude-code MCP servers (0) [.mcp.json]:
  (none configured)
codex MCP servers (1) [.codex/config.toml]:
  • docs: docs-server --port 1
opencode MCP servers (0) [opencode.json]:
  (none configured)" ] || fail "list all: $out"

# --- errors: status 1, one Error line, nothing created ---------------------
mkdir -p "$work/p3/.git"
check_error() {
  local want="$1"
  shift
  "$bin" mcp-manage --project-root "$work/p3" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [ $status -eq 1 ] || fail "$*: status $status"
  [ "$(cat "$work/err")" == "Error: $want" ] || fail "$*: $(cat "$work/err")"
  [ -z "$(ls -A "$work/p3" | grep -v '^.git$')" ] || fail "$*: wrote $(ls -A "$work/p3")"
}
check_error 'unknown backend `CODEX` (use claude-code | codex | opencode | all)' install x --backend CODEX -- a
# A word that is no action is a usage error (status 2) naming the actions.
"$bin" mcp-manage --project-root "$work/p3" Install x -- a >"$work/out" 2>"$work/err" </dev/null
[ $? -eq 2 ] || fail "Install: not a usage error"
grep -qF "error: invalid value 'Install' for '<ACTION>'" "$work/err" || fail "Install: $(cat "$work/err")"
grep -qF "[possible values: install, list, remove]" "$work/err" || fail "Install: no actions named"
[ -z "$(ls -A "$work/p3" | grep -v '^.git$')" ] || fail "Install: wrote $(ls -A "$work/p3")"
check_error 'server name required: tolvar mcp-manage install <name> -- <command>' install
check_error 'command required after --: e.g. `-- npx -y @mcp/server-github`' install foo -- "" "  "
check_error 'server name required' rm
check_error "MCP server 'foo' not found in the selected backend(s)." remove foo --backend all
printf '{"mcpServers": []}' >"$work/p4.json"
mkdir -p "$work/p4/.git" && cp "$work/p4.json" "$work/p4/.mcp.json"
"$bin" mcp-manage list --project-root "$work/p4" >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "list of a broken .mcp.json succeeded"
grep -q "^Error: .mcp.json exists but isn't valid JSON (.* at line 1 column [0-9]*); refusing to overwrite it and lose your MCP servers. Fix or remove $work/p4/.mcp.json and retry.$" "$work/err" ||
  fail ".mcp.json refusal: $(cat "$work/err")"
cmp -s "$work/p4.json" "$work/p4/.mcp.json" || fail "broken .mcp.json changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "mcp-manage: ok"
