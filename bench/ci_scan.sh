#!/usr/bin/env bash
# Scan speed of `tolvar ci --report-only` beside one plain search: generates
# deterministic trees of 5,000 and 50,000 files (TS, TSX, PY, CSS, HTML, YAML
# and MD, a few with planted secrets) and times ci against one ripgrep pass
# with five secret patterns over the same files, in paired alternating runs
# (bench/paired.py). ripgrep reads exactly the file types ci scans (the
# globs below; the Markdown files are read by neither):
#   - source, page, style and configuration files by extension: js ts py rb
#     go rs kt jsx tsx php vue java swift astro svelte html htm css yaml yml
#     toml ini properties xml;
#   - every type the secret check reads, by extension in any case: c h cc
#     cpp hpp cs ex exs mjs cjs dart scala json json5 tf tfvars hcl cfg conf
#     config sh bash zsh ksh gradle env pem key crt cert pfx p12 asc ps1 bat;
#   - by name: Dockerfile, Containerfile, Dockerfile.*, .env, .env.*, .npmrc,
#     .yarnrc, .pypirc, .netrc, .git-credentials, credentials,
#     credentials.json, service-account.json, id_rsa, id_ed25519, id_ecdsa.
# Targets (wall, ci over ripgrep): at most 1.0x at 5,000 files and 1.5x at
# 50,000; each run prints whether its median met the target. ripgrep comes
# from Debian's `ripgrep` package (scripts/setup.sh --bench); without it the
# figure is skipped.
# --tree mixed times the same on bench/ci_tree.py's tree instead (Go, Java,
# Rust, C and C++, JS/JSX, shell, JSON and lock files, minified bundles and
# generated files up to 2 MB, binaries under a source extension, deep and
# wide folders), with --mix tuning (the default) or holdout and --seed N.
# Usage: bench/ci_scan.sh [--tree web|mixed] [--mix NAME] [--seed N] [path to tolvar] [runs] [sizes...]
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
paired="$here/paired.py"
tree=web
mix=tuning
seed=85001
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="$2"; shift 2 ;;
    --mix) mix="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    *) break ;;
  esac
done
case "$tree" in web | mixed) ;; *) echo "unknown tree: $tree (web or mixed)" >&2; exit 2 ;; esac
bin="${1:-build/release/src/app/tolvar}"
runs="${2:-10}"
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000 50000)
[ -x "$bin" ] || { echo "no tolvar binary at $bin" >&2; exit 2; }
case "$bin" in */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;; esac
if ! command -v rg >/dev/null 2>&1; then
  echo "skip: ripgrep (rg) is not installed; scripts/setup.sh --bench installs it"
  exit 0
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home"
mkdir -p "$HOME"

# The types ci scans, as ripgrep globs: the names ci matches exactly with
# -g, those it matches in any case with --iglob.
globs=()
for t in astro html htm css; do globs+=(-g "*.$t"); done
for t in js ts py rb go rs kt jsx tsx php vue java swift svelte yaml yml toml ini properties xml \
  c h cc cpp hpp cs ex exs mjs cjs dart scala json json5 tf tfvars hcl cfg conf config sh bash zsh ksh gradle \
  env pem key crt cert pfx p12 asc ps1 bat; do
  globs+=(--iglob "*.$t")
done
for n in Dockerfile Containerfile 'Dockerfile.*' .env '.env.*' .npmrc .yarnrc .pypirc .netrc .git-credentials \
  credentials credentials.json service-account.json id_rsa id_ed25519 id_ecdsa; do
  globs+=(--iglob "$n")
done

# Five secret patterns in one ripgrep pass: the yardstick of a plain search.
patterns=(-e 'sk-(proj-)?[A-Za-z0-9_-]{20,}' -e 'AKIA[A-Z0-9]{16}' -e 'gh[pousr]_[A-Za-z0-9]{20,}'
  -e '-----BEGIN [A-Z ]*PRIVATE KEY-----' -e '(api[_-]?key|secret|token)["'"'"']?\s*[:=]\s*["'"'"'][^"'"'"']{12,}')

for count in "${sizes[@]}"; do
root="$tmp/tree-$count"
if [ "$tree" = mixed ]; then
  python3 "$here/ci_tree.py" "$root" "$count" --mix "$mix" --seed "$seed"
else
python3 - "$root" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261216)
words = ("value count index label items total render state props user order price name title data list "
         "result error status config client server request response token cache query filter").split()
def ident():
    return rng.choice(words) + rng.choice(words).capitalize()
def ts_body(n):
    out = ["import { useState } from 'react';", ""]
    for i in range(n):
        out.append(f"export function {ident().capitalize()}{i}({{ {ident()}, {ident()} }}: {{ {ident()}: string; {ident()}: number }}) {{")
        out.append(f"  const [{ident()}, set{ident().capitalize()}] = useState({rng.randint(0, 999)});")
        out.append(f"  return <div className=\"{rng.choice(words)}-{rng.choice(words)}\">{{{ident()}}}</div>;")
        out.append("}")
    return "\n".join(out) + "\n"
def py_body(n):
    out = ["import json", ""]
    for i in range(n):
        out.append(f"def {rng.choice(words)}_{rng.choice(words)}_{i}({rng.choice(words)}, {rng.choice(words)}=None):")
        out.append(f"    return {{'{rng.choice(words)}': {rng.randint(0, 99)}, '{rng.choice(words)}': str({rng.choice(words)})}}")
        out.append("")
    return "\n".join(out) + "\n"
def css_body(n):
    return "".join(f".{rng.choice(words)}-{i} {{ margin: {rng.randint(0, 32)}px; padding: var(--space-{rng.randint(1, 8)}); }}\n"
                   for i in range(n))
def html_body(n):
    rows = "".join(f"    <li class=\"{rng.choice(words)}\">{rng.choice(words)} {i}</li>\n" for i in range(n))
    return f"<!doctype html>\n<html lang=\"en\">\n<body>\n  <ul>\n{rows}  </ul>\n</body>\n</html>\n"
def yaml_body(n):
    return "".join(f"{rng.choice(words)}_{i}:\n  {rng.choice(words)}: {rng.randint(0, 999)}\n" for i in range(n))
def md_body(n):
    return "".join(f"## {rng.choice(words).title()} {i}\n\nThe {rng.choice(words)} of the {rng.choice(words)} is kept.\n\n"
                   for i in range(n))
kinds = [("ts", ts_body, 7), ("tsx", ts_body, 7), ("py", py_body, 12), ("css", css_body, 40), ("md", md_body, 25),
         ("ts", ts_body, 7), ("html", html_body, 30), ("yaml", yaml_body, 30)]
for i in range(count):
    ext, body, n = kinds[i % len(kinds)]
    folder = os.path.join(root, "src", f"m{i % 50:02d}", f"p{(i // 50) % (count // 500)}")
    os.makedirs(folder, exist_ok=True)
    text = body(n)
    if i % 997 == 0 and ext in ("ts", "py"):
        text += 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd' + f"{i:04d}" + 'Yf6Hs0Jp5Ag";\n'
    with open(os.path.join(folder, f"f{i:05d}.{ext}"), "w", encoding="utf-8") as f:
        f.write(text)
PY
fi
files=$(find "$root" -type f | wc -l)
bytes=$(du -sb "$root" | cut -f1)
shape=web
[ "$tree" = web ] || shape="mixed ($mix, seed $seed)"
echo "tree: $shape, $files files, $bytes bytes"
target=1.5
[ "$count" -gt 5000 ] || target=1.0
line=$(python3 "$paired" "$runs" "tolvar ci --report-only ($count files) vs rg" - \
  -- rg --no-messages -c "${globs[@]}" "${patterns[@]}" "$root" \
  -- "$bin" ci --report-only --project-root "$root")
echo "$line"
ratio=$(printf '%s\n' "$line" | sed -n 's/.*median wall [^(]*(ratio \([0-9.]*\)x).*/\1/p')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$ratio" ] && awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
  echo "target ${target}x (wall): met (${ratio}x)"
else
  echo "target ${target}x (wall): not met (${ratio:-no figure}x)"
fi
done
