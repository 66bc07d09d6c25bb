#!/usr/bin/env bash
# Byte-exact checks of `tolvar mcp serve` through the built program.
# Usage: mcp_serve.sh <path to tolvar>
set -u

bin="$1"
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

project="$tmp/project"
mkdir -p "$project" "$tmp/home"

# serve <input file>: standard output in $tmp/out, standard error in $tmp/err, status in $rc.
serve() {
  (cd "$project" && HOME="$tmp/home" "$bin" mcp "${transport:-serve}" <"$1" >"$tmp/out" 2>"$tmp/err")
  rc=$?
}
# expect <name> <expected bytes>: compares $tmp/out with the expected bytes.
expect() {
  printf '%s' "$2" >"$tmp/want"
  if ! cmp -s "$tmp/out" "$tmp/want"; then
    fail "$1: got $(od -c "$tmp/out" | head -5)"
  fi
}

init_reply='{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tolvar-governance","version":"1.0.40"}}}'
parse_error='{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}'
init_request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}'

# initialize, then closed standard input: the reply line and status 0.
printf '%s\n' "$init_request" >"$tmp/in"
serve "$tmp/in"
expect "initialize" "$init_reply"$'\n'
[ "$rc" -eq 0 ] || fail "closed stdin: exit status $rc"

# A jsonrpc "1.0" request.
printf '%s\n' '{"jsonrpc":"1.0","id":7,"method":"initialize"}' >"$tmp/in"
serve "$tmp/in"
expect "jsonrpc 1.0" '{"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\" (got \"1.0\")"}}'$'\n'

# -32700 for plain words, an array of two numbers and a cut-off object; nothing for blank lines.
printf '%s\n' 'plain words' '' '   ' '[1,2]' '{"jsonrpc":"2.0","id":1' >"$tmp/in"
serve "$tmp/in"
expect "parse errors" "$parse_error"$'\n'"$parse_error"$'\n'"$parse_error"$'\n'

# A 3 MiB line, then a valid request: one -32700 for the long line, then the reply.
{ head -c 3145728 /dev/zero | tr '\0' 'x'; printf '\n%s\n' "$init_request"; } >"$tmp/in"
serve "$tmp/in"
expect "3 MiB line" "$parse_error"$'\n'"$init_reply"$'\n'
[ "$rc" -eq 0 ] || fail "3 MiB line: exit status $rc"

# shutdown with id 9: an empty result, status 0, and the lines after it are not read.
printf '%s\n' '{"jsonrpc":"2.0","id":9,"method":"shutdown"}' "$init_request" >"$tmp/in"
serve "$tmp/in"
expect "shutdown" '{"jsonrpc":"2.0","id":9,"result":{}}'$'\n'
[ "$rc" -eq 0 ] || fail "shutdown: exit status $rc"

# The "stdio" transport serves the same; any other fails before any protocol traffic.
printf '%s\n' "$init_request" >"$tmp/in"
transport=stdio serve "$tmp/in"
expect "stdio transport" "$init_reply"$'\n'
transport=tcp serve "$tmp/in"
[ "$rc" -eq 2 ] || fail "tcp transport: exit status $rc, not the usage status"
[ ! -s "$tmp/out" ] || fail "tcp transport wrote to standard output"
grep -qF "Error: unsupported MCP transport: 'tcp' (only 'serve'/'stdio')" "$tmp/err" || fail "tcp transport: $(cat "$tmp/err")"

# A reply nobody reads (standard output a pipe whose reader is gone): the
# server stops with "Error: " and status 1, not killed by SIGPIPE.
python3 - "$bin" "$project" "$tmp/home" "$init_request" >"$tmp/err" 2>&1 <<'PY'
import os, subprocess, sys
bin, project, home, request = sys.argv[1:5]
read_end, write_end = os.pipe()
os.close(read_end)
# restore_signals (the default) gives the child the default SIGPIPE action back.
done = subprocess.run([bin, "mcp", "serve"], input=(request + "\n").encode(), stdout=write_end,
                      stderr=subprocess.PIPE, cwd=project, env={"HOME": home, "PATH": os.environ["PATH"]})
sys.stdout.write(done.stderr.decode(errors="replace"))
sys.exit(done.returncode if done.returncode >= 0 else 128 - done.returncode)
PY
rc=$?
[ "$rc" -eq 1 ] || fail "unread reply: exit status $rc"
grep -q '^Error: ' "$tmp/err" || fail "unread reply: no error line: $(cat "$tmp/err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
