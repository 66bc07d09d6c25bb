# The scripted codex app server (../fixtures/host/session/fake_lines.py) of
# the end-to-end scripts.

# codex_server_script FILE LINE...: a script that answers the version and
# the login, opens one thread, and on every turn/start says the turn is in
# progress and then runs the LINEs (fake_lines.py's commands).
codex_server_script() {
  local file=$1
  shift
  {
    cat <<'SCRIPT'
== argv --version
raw codex-cli 0.177.3\n
exit 0
== argv login
raw Logged in using an API key\n
exit 0
== argv app-server
expect method=initialize
send {"id":{{id}},"result":{"userAgent":"tolvar/0.177.3 (Debian 12.0.0; x86_64) xterm (tolvar; 1.0.40)"}}
expect method=initialized
expect method=thread/start
send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}
serve params.input.0.text
== on *
send {"id":{{id}},"result":{"turn":{"id":"tu","items":[],"status":"inProgress","error":null}}}
SCRIPT
    printf '%s\n' "$@"
  } >"$file"
}

# codex_server_bin FOLDER NAME: links the fake as FOLDER/session/NAME-codex.py
# (so its processes are told from others' by name), with the module it
# imports from its parent folder beside it, and prints that path.
codex_server_bin() {
  local fixtures
  fixtures="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../fixtures/host" && pwd)"
  mkdir -p "$1/session"
  ln -sf "$fixtures/session/fake_lines.py" "$1/session/$2-codex.py"
  ln -sf "$fixtures/cli_options.py" "$1/cli_options.py"
  echo "$1/session/$2-codex.py"
}
