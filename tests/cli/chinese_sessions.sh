#!/usr/bin/env bash
# A Chinese user reads Chinese: under zh_CN.UTF-8 and zh_TW.UTF-8 the
# walkthrough, the cheat-sheet, the host document and its clause table, the
# offline run from init to delivery, verify (with --runtime), the help, the documents the templates
# write, the comments of the `.tolvarrc`, `tolvar.yaml` and `.gitignore` init
# writes (all still parse), its CLAUDE.md, an error with its cause, and the
# UI's /config, /doctor, /verify, /runs, /transcript (/history), /version,
# /diff and /help pages hold no English sentence, and no line of theirs
# starts with closing punctuation. What may stay in Latin letters: commands, options, paths, file
# names, ids, key=value data, code, and the names in the allow-list below
# (products, formats, identifiers); what the user typed is quoted and left out.
# Usage: chinese_sessions.sh <path to tolvar>
set -u
shopt -s nullglob
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
socket="tolvar-zh-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export NO_COLOR=1 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
unset LC_ALL LC_MESSAGES LANGUAGE TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN \
  TOLVAR_RUN_BUDGET_SECS XDG_CONFIG_HOME GH_TOKEN GITHUB_TOKEN
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# english_sentences FILE...: the lines that read as English. Prints
# "file:line: text" for each; nothing when every line is Chinese or code.
english_sentences() {
  python3 - "$@" <<'PY'
import os, re, sys

# Names and identifiers a Chinese text keeps as they are: products, formats,
# protocols, the phases' and modes' wire names, CSS and component states.
ALLOWED = set("""
tolvar claude code codex opencode offline base cli mcp api ui ux uiux prd json jsonl html css md toml yaml
sast git npm node npx gh pr ci lint emoji markdown lucide heroicons tabler inter vercel netlify cloudflare pages
render http https rest grpc websocket jwt oauth sql hsts wcag fcp aa rfc unix utc zip sha256 soc iso eu ai act
research docs docs_confirm spec frontend preview_confirm backend quality delivery clarify plan guarded auto
allow warn block audit standard brisko must should may none bearer uuid timestamp id
button input card modal default hover active disabled loading focus error selected open closing transition
solid var offset ease out in system sans serif light dark kib mib
shell rm redo revise continue init quick verify report deploy rollback history usage lessons doctor slug
github gitlab vue svelte astro react next vite playwright gitleaks semgrep osv scanner tsx ts js jsx
ok fail skipped clean pending model context protocol
""".split())

# Headings that other readers look up by name keep their English words, and
# the API table, whose cells the contract is derived from, keeps its own.
KEPT_LINE = re.compile(r'^## (Build status|Deploy target|Deploy command|Frontend URL|Environment variables|'
                       r'Run command|Preview URL)$|^\| (Method \| Path|GET|POST|PUT|PATCH|DELETE) \|')
SLUG = os.environ.get('SCAN_SLUG', '')

han = re.compile(r'[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]')
CLOSING = '，。、：；）」』】》！？'

def strip(line):
    line = re.sub(r'\x1b\[[0-9;?]*[A-Za-z]', '', line)
    line = re.sub(r'"[^"]*"|“[^”]*”|「[^」]*」', ' ', line)     # what the user typed
    line = re.sub(r'`[^`]*`', ' ', line)                          # code
    line = re.sub(r'https?://\S+', ' ', line)
    line = re.sub(r'\[[a-z_ ]+\]', ' ', line)                     # [ok] [warn] tags
    line = re.sub(r'<[^<>]*>', ' ', line)                         # <slug> placeholders
    # An endpoint as the contract names it: method, path and its description.
    line = re.sub(r'\b(?:get|post|put|patch|delete)\s+/\S+\s+—\s+[^;。]+', ' ', line, flags=re.I)
    if SLUG:
        line = re.sub(r'\b' + re.escape(SLUG) + r'\b', ' ', line)
    return line

def words(text):
    out = []
    for token in re.split(r'[\s|,;:()（）、，。：；·→—–…!?*#>\[\]{}]+', text):
        if token.startswith('-'):
            continue                                              # an option (`-h`, `--help`)
        token = token.strip('.\'"_-+')
        if not token or '/' in token or '=' in token or '\\' in token or '@' in token:
            continue                                              # paths, key=value, addresses
        if token.startswith(('-', '.', '~', '$', '%')) or re.search(r'\d', token):
            continue                                              # options, files, numbers, ids
        if re.search(r'[a-z0-9]\.[a-z]', token, re.I) or re.search(r'[_]', token):
            continue                                              # file names, identifiers
        if token.isupper() and len(token) > 1:
            continue                                              # acronyms, constants
        if token.lower() in ALLOWED:
            continue
        if re.fullmatch(r"[A-Za-z][A-Za-z']+", token):
            out.append(token)
    return out

def command_line(text):
    t = text.strip().lstrip('$').strip()
    return t.startswith(('tolvar ', '/', '!', '--', 'cd ', 'git ', 'gh ', 'npm ', 'npx '))

found = 0
for path in sys.argv[1:]:
    in_fence = False
    # In a configuration file only the comments are sentences.
    config = path.endswith(('.tolvarrc', '.yaml', '.gitignore'))
    for number, raw in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
        line = raw.rstrip('\n').rstrip('\r')
        if config:
            if '# ' not in line:
                continue
            line = line.split('# ', 1)[1]
        if line.lstrip().startswith('```'):
            in_fence = not in_fence
            continue
        if in_fence or command_line(line) or KEPT_LINE.search(line.strip()):
            continue
        # An indented block is code (the manifest's YAML in the host document).
        if line.startswith('    ') and re.match(r'^\s+[a-z_]+:', line):
            continue
        # Chinese wraps by its own rule: no line begins with closing punctuation.
        if line.strip() and line.strip()[0] in CLOSING:
            print(f'{path.rsplit("/", 1)[-1]}:{number}: starts with closing punctuation: {line.strip()[:160]}')
            found += 1
            continue
        english = words(strip(line))
        chinese = bool(han.search(line))
        # A Chinese line may name a term or two; an English line may name none
        # but a single label word ("workspace:") is an English line too.
        if (not chinese and english) or (chinese and len(english) >= 3):
            print(f'{path.rsplit("/", 1)[-1]}:{number}: {line.strip()[:160]}')
            found += 1
sys.exit(1 if found else 0)
PY
}

# session LANG CODE REQUIREMENT: the command-line table in a fresh home and project.
session() {
  local lang=$1 code=$2 requirement=$3 root="$work/$2"
  local home="$root/home" project="$root/project" all="$root/all.txt"
  mkdir -p "$home" "$project"
  (cd "$project" && git init -q . && git -c user.email=t@example.com -c user.name=t commit -q --allow-empty -m init)
  : >"$all"
  step() { (cd "$project" && HOME="$home" LANG="$lang" "$bin" "$@") >>"$all" 2>&1 </dev/null; }
  step guide
  step examples
  step spec
  step spec --clauses
  step init
  step run "$requirement"
  step continue
  step continue
  step continue
  step verify
  step verify --runtime
  step report
  step ci
  step --help
  step -h
  # An error with its cause: init over a tolvar.yaml edited by hand.
  mkdir -p "$root/edited" && printf 'spec:\n  version: mine\n' >"$root/edited/tolvar.yaml"
  step init --project-root "$root/edited"
  [ -s "$all" ] || fail "$code: the commands printed nothing"
  local doc
  for doc in prd architecture uiux research execution-plan frontend-notes backend-notes delivery-notes; do
    [ -f "$project/output/project-$doc.md" ] || fail "$code: the run wrote no $doc document"
  done
  python3 -c 'import sys, tomllib, yaml; tomllib.load(open(sys.argv[1], "rb")); yaml.safe_load(open(sys.argv[2]))' \
    "$project/.tolvarrc" "$project/tolvar.yaml" || fail "$code: the .tolvarrc or tolvar.yaml init wrote does not parse"
  LC_ALL=C.UTF-8 grep -qP '^# .*[\x{4e00}-\x{9fff}]' "$project/.tolvarrc" || fail "$code: the .tolvarrc's comments are not Chinese"
  LC_ALL=C.UTF-8 grep -qP '^# .*[\x{4e00}-\x{9fff}]' "$project/tolvar.yaml" || fail "$code: the tolvar.yaml's comments are not Chinese"
  local ignored
  for ignored in .tolvar/state.json output/project-prd.md opencode.json; do
    git -C "$project" check-ignore -q "$ignored" || fail "$code: git does not ignore $ignored by the .gitignore init wrote"
  done
  grep -qF -- '原因：' "$all" || fail "$code: an error's causes are not headed in the language"
  LC_ALL=C.UTF-8 grep -qP '^# .*[\x{4e00}-\x{9fff}]' "$project/.gitignore" || fail "$code: the .gitignore's comments are not Chinese"
  grep -qF -- '## Project（' "$project/CLAUDE.md" || fail "$code: the CLAUDE.md project block is not in the language"
  if SCAN_SLUG=project english_sentences "$all" "$project"/output/*.md "$project/.tolvarrc" "$project/tolvar.yaml" \
    "$project/.gitignore" "$project/CLAUDE.md" >"$root/english.txt"; then :; else
    fail "$code: English sentences in a Chinese session:"
    head -30 "$root/english.txt"
  fi
}

# The lines the first Chinese sessions still printed in English: each is
# gone under both Chinese locales (the scan above finds their kind; these
# name them).
known_english() {
  local code=$1 all="$work/$1/all.txt" line
  for line in '  config:  ' '  claude:  ' '  rules:   ' '  manifest: ' 'workspace: ' 'note: Pipeline complete.' \
    'no security defects in source' 'BLOCKED [fail]' 'PASSED [ok]' 'not installed' ' more)' \
    'Phase chain:' '| Layer | Level |' 'Tolvar — 60-second walkthrough' 'Tolvar — common workflows' \
    'Tolvar Host Specification' 'no dev server detected' '9-phase' 'a coach for AI coding hosts' \
    'Delivering in 9' 'Block complete' 'no recognised project manifest' 'did not pass (' 'Every key is listed' \
    'hybrid (needs OPENAI_API_KEY)' 'Caused by:' 'write /' '项目：none' '專案：none' 'differs from the shipped template'; do
    if grep -qF -- "$line" "$all"; then
      fail "$code: still English: $line"
      grep -nF -- "$line" "$all" | head -2
    fi
  done
}

session zh_CN.UTF-8 zh-CN "一个待办清单应用"
session zh_TW.UTF-8 zh-TW "一個待辦清單應用"
known_english zh-CN
known_english zh-TW

# Traditional Chinese: no Simplified-only character outside what the user typed.
simplified_only='这个们为发开会时过说对从数据现实体质门检运'
if LC_ALL=C.UTF-8 sed -E 's/"[^"]*"//g' "$work/zh-TW/all.txt" "$work"/zh-TW/project/output/*.md |
  LC_ALL=C.UTF-8 grep -nP "[$simplified_only]" >"$work/zh-TW/simplified.txt"; then
  fail "zh-TW prints Simplified Chinese:"
  head -10 "$work/zh-TW/simplified.txt"
fi

# The offline gate judges the Chinese documents as it judges the English ones.
en_home="$work/en/home" en_project="$work/en/project"
mkdir -p "$en_home" "$en_project"
(cd "$en_project" && git init -q . && git -c user.email=t@example.com -c user.name=t commit -q --allow-empty -m init)
(cd "$en_project" && for args in "init" "run|a todo list app" "continue" "continue" "continue"; do
  IFS='|' read -r -a words <<<"$args"
  HOME="$en_home" LANG=C.UTF-8 "$bin" "${words[@]}" >/dev/null 2>&1 </dev/null
done)
score() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["total_score"])' "$1" 2>/dev/null; }
en_score=$(score "$en_project/output/project-quality-gate.json")
[ -n "$en_score" ] || fail "the English run wrote no quality gate report"
for code in zh-CN zh-TW; do
  zh_score=$(score "$work/$code/project/output/project-quality-gate.json")
  [ "$zh_score" = "$en_score" ] || fail "$code: the gate scored ${zh_score:-nothing}, the English run $en_score"
done
# Judged again with nothing changed, the delivered tree keeps its score:
# nothing the first judgement or the delivery wrote is counted anew.
(cd "$en_project" && HOME="$en_home" LANG=C.UTF-8 "$bin" redo quality >/dev/null 2>&1 </dev/null)
again=$(score "$en_project/output/project-quality-gate.json")
[ "$again" = "$en_score" ] || fail "redo quality on an unchanged tree scored ${again:-nothing}, the run $en_score"

# The UI's pages, offline, in each Chinese language.
# page_title CODE PAGE: a text the page shows once it is open.
page_title() {
  case "$1:$2" in
    zh-CN:/config) echo '配置 —— 按 Esc 关闭' ;;
    zh-TW:/config) echo '設定 —— 按 Esc 關閉' ;;
    zh-CN:/doctor) echo '诊断 —— 按 Esc 关闭' ;;
    zh-TW:/doctor) echo '診斷 —— 按 Esc 關閉' ;;
    zh-CN:/verify) echo 'verify — 按 Esc 关闭' ;;
    zh-TW:/verify) echo 'verify — 按 Esc 關閉' ;;
    zh-CN:/runs) echo '运行历史 · 按 Esc 关闭' ;;
    zh-TW:/runs) echo '執行歷史 · 按 Esc 關閉' ;;
    zh-CN:/transcript | zh-CN:/history) echo '对话记录 —— 按 Esc 关闭' ;;
    zh-TW:/transcript | zh-TW:/history) echo '對話紀錄 —— 按 Esc 關閉' ;;
    zh-CN:/version) echo '版本 —— 按 Esc 关闭' ;;
    zh-TW:/version) echo '版本 —— 按 Esc 關閉' ;;
    zh-CN:/help) echo '帮助 —— 斜杠命令与按键' ;;
    zh-TW:/help) echo '說明 —— 斜線命令與按鍵' ;;
    zh-CN:/diff*) echo ' diff：' ;;
    zh-TW:/diff*) echo ' diff：' ;;
  esac
}

if command -v tmux >/dev/null 2>&1; then
  source "$here/lib/tui_tmux.sh"
  catalogs="$here/../../src/i18n/catalogs"
  visible() { screen | grep -qF -- "$1"; }
  # ui_at CODE COLUMNS ROWS: the UI offline in $project with $home, in a tmux
  # window of that size, its first screen's title row, status row and rows
  # checked to fit.
  ui_at() {
    tui_tmux -f /dev/null new-session -d -s ui -x "$2" -y "$3" -c "$project" \
      "env HOME='$home' TERM=xterm-256color LC_ALL=C.UTF-8 bash --norc --noprofile"
    keys "TOLVAR_CLAUDE_BIN=/nonexistent/claude TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode '$bin'; echo \"exit=\$?\" > '$work/$1-ui/status'" Enter
    wait_for "● offline" || fail "$1: the UI did not start at $2×$3"
    screen >"$work/$1-ui/screen.txt"
    local row
    for row in "title row" "status row" "screen"; do
      python3 "$here/lib/text_fit.py" "$row" "$work/$1-ui/screen.txt" "$catalogs/en.toml" "$1" "$2" ||
        fail "$1: the $row does not fit $2 columns"
    done
  }

  for code in zh-CN zh-TW; do
    home="$work/$code-ui/home" project="$work/$code/project" pages="$work/$code-ui/pages.txt"
    mkdir -p "$home/.tolvar"
    printf 'backend = "offline"\nlang = "%s"\nmigration_version = 1\n' "$code" >"$home/.tolvar/config.toml"
    : >"$pages"
    ui_at "$code" 120 40
    for page in /config /doctor /verify /runs /transcript /version "/diff prd" /help; do
      type_line "$page"
      title=$(page_title "$code" "$page")
      if wait_for "$title"; then
        screen >"$work/$code-ui/screen.txt"
        python3 "$here/lib/text_fit.py" "$page" "$work/$code-ui/screen.txt" "$catalogs/en.toml" "$code" 120 ||
          fail "$code: $page does not fit 120 columns"
        # The page's own text: the rows between its frame's side bars.
        screen | LC_ALL=C.UTF-8 sed -n 's/^ *│\(.*\)│ *$/\1/p' >>"$pages"
      else
        fail "$code: $page did not open in its language"
      fi
      keys Escape
      wait_until not visible "$title" || fail "$code: Esc did not close $page"
    done
    keys C-d
    wait_until test -f "$work/$code-ui/status" || fail "$code: the UI did not quit"
    tui_tmux kill-server >/dev/null 2>&1
    grep -qF 'not on PATH' "$pages" && fail "$code: /doctor names a missing base in English"
    # The project is named by its folder, "project", in the documents /diff shows.
    if SCAN_SLUG=project english_sentences "$pages" >"$work/$code-ui/english.txt"; then :; else
      fail "$code: English sentences on the UI's pages:"
      head -20 "$work/$code-ui/english.txt"
    fi
  done
  # At 80×24 the same pages and the help wrap by the one rule: nothing of
  # the transcript beside them, no row run into the border uncut, no row
  # starting with closing punctuation, every page reachable; the title and
  # status rows end in "…" where they are cut.
  range_of() { screen | grep -oE '[0-9]+-[0-9]+(/| of |，共 )[0-9]+' | head -1; }
  for code in zh-CN zh-TW; do
    home="$work/$code-ui/home" project="$work/$code/project"
    rm -f "$work/$code-ui/status"
    ui_at "$code" 80 24
    # /history is the transcript's other name: it opens the same page.
    for page in /config /doctor /verify /runs /history /version "/diff prd" /help; do
      title=$(page_title "$code" "$page")
      # The help scrolls by lines of its own; its first screen is checked.
      scrolls=40
      [ "$page" = /help ] && scrolls=1
      type_line "$page"
      wait_for "$title" || fail "$code: $page did not open at 80×24"
      for ((n = 0; n < scrolls; n++)); do
        screen >"$work/$code-ui/screen.txt"
        python3 "$here/lib/text_fit.py" "$page" "$work/$code-ui/screen.txt" "$catalogs/en.toml" "$code" 80 ||
          fail "$code: $page does not fit 80 columns (screen $((n + 1)))"
        before=$(range_of)
        [[ $before =~ ([0-9]+)-([0-9]+)[^0-9]+([0-9]+) ]] || break
        [ "${BASH_REMATCH[2]}" = "${BASH_REMATCH[3]}" ] && break
        [ $((n + 1)) -ge "$scrolls" ] && break
        keys PageDown
        wait_until test "$(range_of)" != "$before" || { fail "$code: $page does not scroll past $before"; break; }
      done
      keys Escape
      wait_until not visible "$title" || fail "$code: Esc did not close $page at 80×24"
    done
    keys C-d
    wait_until test -f "$work/$code-ui/status" || fail "$code: the UI did not quit at 80×24"
    tui_tmux kill-server >/dev/null 2>&1
  done
else
  echo "tmux missing: the UI's pages were not checked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok"
