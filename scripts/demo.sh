#!/usr/bin/env bash
# The main job, offline: what the built program does today, on a throw-away
# sample project. Nothing here needs a base or a network.
set -euo pipefail
bin="${1:-build/release/src/app/tolvar}"
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"   # keep the demo's staged corpus and logs out of the real home
mkdir -p "$HOME"

step() { printf '\n== %s\n' "$*"; }

step "tolvar --version"
"$bin" --version

step "A sample project with two governance problems"
proj="$work/shop"
mkdir -p "$proj/src" "$proj/.tolvar"
cat >"$proj/src/config.ts" <<'TS'
export const paymentKey = "sk_live_9aZ81mQ2vLr7Tn4bKc9Wd3Yf";
TS
cat >"$proj/src/Button.tsx" <<'TSX'
export function Button() {
  return <button style={{ color: "#ff0000" }}>Buy</button>;
}
TSX
cat >"$proj/src/cart.ts" <<'TS'
export function total(prices: number[]): number {
  return prices.reduce((sum, p) => sum + p, 0);
}
TS
git -C "$proj" init -q
ls -1 "$proj/src"

step "tolvar ci --report-only (governance over every source file)"
"$bin" ci --report-only --project-root "$proj" || true

step "The base asks to write a file holding a secret: the pre-write hook denies it"
payload=$(printf '{"tool_name":"Write","tool_input":{"file_path":"%s/src/keys.ts","content":"const k = \\"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\\";\\n"}}' "$proj")
(cd "$proj" && printf '%s' "$payload" | TOLVAR_GOVERN_ROOT="$proj" "$bin" hook pre-write)
echo

step "The base asks to run 'rm -rf ~': the pre-bash hook denies it"
(cd "$proj" && printf '{"tool_name":"Bash","tool_input":{"command":"rm -rf ~"}}' |
  TOLVAR_GOVERN_ROOT="$proj" "$bin" hook pre-bash)
echo

step "A clean write passes silently (the base's own permission rules still apply)"
(cd "$proj" && printf '{"tool_name":"Write","tool_input":{"file_path":"%s/src/ok.ts","content":"export const ok = true;\\n"}}' "$proj" |
  TOLVAR_GOVERN_ROOT="$proj" "$bin" hook pre-write)
echo "(no answer)"

step "Every decision is in the audit log"
cat "$proj/.tolvar/audit/tool-calls.jsonl"

step "What is not built yet"
echo "The nine-phase pipeline (run/continue/...), the terminal UI, the MCP server and the"
echo "remaining subcommands are not built yet; they answer with a plain 'not built yet' error."
