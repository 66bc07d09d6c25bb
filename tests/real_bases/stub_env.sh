# The stub model (stub_model.py) for the shell scripts that drive the real
# CLIs: `start_stub` starts it and points every CLI's configuration in this
# home at it (Claude Code through ANTHROPIC_BASE_URL, OpenCode through
# $XDG_CONFIG_HOME/opencode/opencode.json and, when CODEX_HOME is set, Codex
# through its config.toml); `stop_stub` ends it. Source it with `work` set
# (the stub's output and request log go there).
stub_model="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/stub_model.py"
stub_pid=

# start_stub OPTIONS...: the stub with OPTIONS (e.g. --model good --project DIR).
start_stub() {
  local out="$work/stub-$RANDOM.out" url=
  python3 "$stub_model" --log "$work/stub.jsonl" "$@" >"$out" 2>/dev/null &
  stub_pid=$!
  while [ -z "$url" ]; do
    kill -0 "$stub_pid" 2>/dev/null || return 1
    url=$(sed -n 's/^listening on //p' "$out")
    [ -n "$url" ] || sleep 0.05
  done
  export ANTHROPIC_BASE_URL="$url"
  if [ -n "${CODEX_HOME:-}" ]; then
    mkdir -p "$CODEX_HOME"
    cat >"$CODEX_HOME/config.toml" <<TOML
model_provider = "stub"
model = "gpt-5"
[model_providers.stub]
name = "stub"
base_url = "$url/v1"
wire_api = "responses"
request_max_retries = 0
stream_max_retries = 0
TOML
  fi
  mkdir -p "$XDG_CONFIG_HOME/opencode"
  cat >"$XDG_CONFIG_HOME/opencode/opencode.json" <<JSON
{"provider": {"stub": {"npm": "@ai-sdk/openai-compatible", "name": "stub",
  "options": {"baseURL": "$url/v1", "apiKey": "stub"}, "models": {"m": {"name": "m"}}}},
 "model": "stub/m", "share": "disabled", "autoupdate": false}
JSON
}

stop_stub() {
  [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null && wait "$stub_pid" 2>/dev/null
  stub_pid=
}
