#!/usr/bin/env bash
# One language for the whole process: every command of the offline pipeline
# reads its language the same way (the user's `lang`, else the locale, else
# English) and prints its lines in that language only. Under English no Han
# character appears; under Traditional Chinese no Simplified-only character.
# The requirements given are ASCII, so no Han text can come from the user.
# Then the full-screen UI, offline under tmux (start screen, a chat line,
# /help, /run through both gates to delivery, /status), in each language
# picked by `lang` in the configuration. Under Simplified Chinese no English
# text of the catalogs may appear: that would be a line that skipped the
# language.
# Usage: lang.sh <path to tolvar> [english|traditional|simplified|ui_en|ui_tw|ui_cn]
set -u
bin="$1"
part="${2:-all}"
here="$(cd "$(dirname "$0")" && pwd)"
catalogs="$here/../../src/i18n/catalogs"
work=$(mktemp -d)
socket="tolvar-lang-$$"
ui_sockets=()
trap 'for s in "${ui_sockets[@]}"; do tmux -L "$s" kill-server >/dev/null 2>&1; done
      [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export NO_COLOR=1 TOLVAR_RETRY_BASE_MS=1 HOSTNAME=tolvar-cli-test GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
unset LC_ALL LC_MESSAGES LANG LANGUAGE TOLVAR_LOG TOLVAR_LEGACY_PIPELINE TOLVAR_CONTINUOUS TOLVAR_LEGACY_RUN \
  TOLVAR_RUN_BUDGET_SECS XDG_CONFIG_HOME GH_TOKEN GITHUB_TOKEN
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Common characters that only Simplified Chinese writes this way (查 and 行
# are written alike in both scripts, so they are no sign of Simplified text).
simplified_only='这个们为发开会时过说对从数据现实体质门检运'

# Every subcommand, the hidden ones too: each one's help is read in every language.
subcommands='run continue revise quick redo history rollback init adopt verify report deploy pr ci guide examples
  doctor usage lessons spec install uninstall update skill knowledge-manage mcp-manage hook mcp'

# session NAME: runs the offline pipeline and the reporting commands with the
# environment of the caller, collecting everything they print in $work/NAME.all.
session() {
  local name=$1 root="$work/$1"
  local all="$root.all"
  mkdir -p "$root/guarded" "$root/auto" "$root/quick"
  : >"$all"
  step() { "$bin" "$@" >>"$all" 2>&1 </dev/null; }
  step --help
  step -h
  step
  local command
  for command in $subcommands; do
    step "$command" --help
    step "$command" -h
  done
  step frobnicate
  step run "x" --mode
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
  # The less used commands: their errors and their short reports.
  mkdir -p "$root/empty"
  step install --base codex --project-root "$root/guarded"
  step uninstall --base codex --project-root "$root/guarded"
  step knowledge-manage add --project-root "$root/guarded"
  step knowledge-manage list --project-root "$root/guarded"
  step mcp-manage remove --project-root "$root/guarded"
  step mcp-manage list --project-root "$root/guarded"
  step skill remove ghost --project-root "$root/guarded"
  step skill list --project-root "$root/guarded"
  step ci --project-root "$root/empty"
  [ -s "$all" ] || fail "$name: the commands printed nothing"
  # The reports written for the user are read like the lines above.
  local report
  for report in "$root"/guarded/output/*-quality-gate.md "$root"/auto/output/*-quality-gate.md \
    "$root"/auto/output/*-review-report.md; do
    if [ -f "$report" ]; then cat "$report" >>"$all"; else fail "$name: no report $report"; fi
  done
}

# What the user types is quoted ("做一个登录页" in a help example, a requirement
# echoed back): it is left out before the lines are searched.
unquoted() { LC_ALL=C.UTF-8 sed -E 's/"[^"]*"//g; s/“[^”]*”//g' "$1"; }
han_lines() { unquoted "$1" | LC_ALL=C.UTF-8 grep -nP '[\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}]'; }
simplified_lines() { unquoted "$1" | LC_ALL=C.UTF-8 grep -nP "[$simplified_only]"; }

# The English texts of the catalogs as fixed pieces (split at placeholders and
# line breaks), one a line: pieces of at least three words that no
# Simplified Chinese text holds as well (some texts keep an English gloss).
english_pieces() {
  python3 - "$catalogs/en.toml" "$catalogs/zh-CN.toml" <<'PY'
import re, sys, tomllib
en = tomllib.load(open(sys.argv[1], "rb"))
cn = "\n".join(tomllib.load(open(sys.argv[2], "rb")).values())
pieces = set()
for text in en.values():
    for piece in re.split(r"\{\}|\n", text):
        piece = piece.strip(" ·:—-()[]")
        if len(piece) >= 16 and len(re.findall(r"[A-Za-z]{2,}", piece)) >= 3 and piece not in cn:
            pieces.add(piece)
print("\n".join(sorted(pieces)))
PY
}
# english_lines FILE: the lines of FILE holding one of the English pieces.
english_lines() { unquoted "$1" | LC_ALL=C.UTF-8 grep -nF -f "$work/english-pieces"; }

# --- English: an English locale, and C.UTF-8 (many containers' default) --------------
part_english() {
  local locale name
  for locale in en_US.UTF-8 C.UTF-8; do
    name="en-${locale%%.*}"
    mkdir -p "$work/$name-home"
    HOME="$work/$name-home" LANG="$locale" session "$name"
    if han_lines "$work/$name.all" >"$work/$name.han"; then
      fail "LANG=$locale prints Chinese:"
      head -20 "$work/$name.han"
    fi
    grep -qF 'PR mode' "$work/$name.all" || fail "LANG=$locale: no English pr header"
    grep -qF 'Approve the active gate and continue the pipeline' "$work/$name.all" ||
      fail "LANG=$locale: the help does not describe the commands in English"
    for line in 'Re-run one named phase of the current run, reusing the prior' 'Usage: tolvar redo [OPTIONS] <PHASE>' \
      'Arguments:' 'Options:' 'EXAMPLES:' '  tolvar redo qa                             # alias for quality' \
      "error: unrecognized subcommand 'frobnicate'" "For more information, try '--help'." \
      'tolvar: no terminal detected — showing help.'; do
      grep -qF -- "$line" "$work/$name.all" || fail "LANG=$locale: no English help line: $line"
    done
    for line in "Error: Unknown install host 'codex'" 'Error: source path required: tolvar knowledge-manage add <path>' \
      'No custom knowledge added.' 'Error: server name required' '  (none configured)' \
      "Error: skill 'ghost' is not installed" 'No skills installed.' 'Tolvar: 0 file(s) scanned, 0 blocked'; do
      grep -qF -- "$line" "$work/$name.all" || fail "LANG=$locale: no English command line: $line"
    done
    grep -qF '(from the environment, LANG='"$locale"')' "$work/$name.all" || fail "LANG=$locale: doctor does not say why"
    grep -qx 'PASS   | language' "$work/$name.all" || fail "LANG=$locale: no English doctor row"
    grep -qF '| Check | Category | Status | Score | Details |' "$work/$name.all" ||
      fail "LANG=$locale: the quality report is not English"
    grep -qF '## Reviewer checklist' "$work/$name.all" || fail "LANG=$locale: the review report is not English"
    # The closing lines keep their English texts.
    for line in 'Tolvar — pipeline paused.' '> Phase: docs' '  final phase: ' 'Review the three core docs, then run:' \
      'runtime: Offline deterministic templates · lightweight track' '  [x] Inside a git repository'; do
      grep -qF -- "$line" "$work/$name.all" || fail "LANG=$locale: no English line: $line"
    done
  done
}

# --- Traditional Chinese from the locale --------------------------------------------
part_traditional() {
  mkdir -p "$work/tw-home"
  HOME="$work/tw-home" LANG=zh_TW.UTF-8 session tw
  if simplified_lines "$work/tw.all" >"$work/tw.simplified"; then
    fail "LANG=zh_TW.UTF-8 prints Simplified Chinese:"
    head -20 "$work/tw.simplified"
  fi
  han_lines "$work/tw.all" >/dev/null || fail "LANG=zh_TW.UTF-8 prints no Chinese at all"
  grep -qx 'PASS   | 介面語言' "$work/tw.all" || fail "LANG=zh_TW.UTF-8: the doctor rows are not Traditional Chinese"
  grep -qF '專案健康度' "$work/tw.all" || fail "LANG=zh_TW.UTF-8: the report is not Traditional Chinese"
  grep -qF '| 檢查項 | 類別 | 狀態 | 得分 | 說明 |' "$work/tw.all" ||
    fail "LANG=zh_TW.UTF-8: the quality report is not Traditional Chinese"
  grep -qF '## 評審清單' "$work/tw.all" || fail "LANG=zh_TW.UTF-8: the review report is not Traditional Chinese"
  # The event and closing lines of run / continue / redo / quick, and the pr checklist.
  for line in 'Tolvar — 流水線已暫停。' '> 階段：docs' '  最終階段：' '審閱三份核心文件，然後執行：' \
    '執行環境：離線確定性範本 · 輕量檔' '  [x] 位於 git 儲存庫內'; do
    grep -qF -- "$line" "$work/tw.all" || fail "LANG=zh_TW.UTF-8: no Traditional line: $line"
  done
  for line in "錯誤：未知的安裝目標 'codex'" '錯誤：需要來源路徑：tolvar knowledge-manage add <path>' '尚未新增自訂知識。' \
    '錯誤：需要伺服器名稱' '  （未設定）' "錯誤：技能 'ghost' 未安裝" '尚未安裝任何技能。' 'Tolvar: 掃描了 0 個檔案'; do
    grep -qF -- "$line" "$work/tw.all" || fail "LANG=zh_TW.UTF-8: no Traditional command line: $line"
  done
  grep -qF '核准目前關卡並繼續流水線' "$work/tw.all" || fail "LANG=zh_TW.UTF-8: the help does not describe the commands in Chinese"
  for line in '重跑目前執行中指定的一個階段，沿用上次執行的' '用法：tolvar redo [OPTIONS] <PHASE>' '參數：' '選項：' '範例：' \
    '# quality 的別名' "錯誤：無法識別的子命令 'frobnicate'" "更多資訊請嘗試 '--help'。" 'tolvar: 未偵測到終端 — 顯示說明。'; do
    grep -qF -- "$line" "$work/tw.all" || fail "LANG=zh_TW.UTF-8: no Traditional help line: $line"
  done
  closing_english tw
}

# closing_english NAME: the English closing lines of a run must not appear in
# $work/NAME.all (some are too short for the catalog-piece search).
closing_english() {
  local line
  for line in 'pipeline paused' 'pipeline complete' 'Delivery complete' 'final phase:' '> Phase:' '  workspace: ' \
    '  runtime: ' 'Inside a git repository' 'lightweight track'; do
    if grep -qF -- "$line" "$work/$1.all"; then
      fail "$1: an English closing line: $line"
      grep -nF -- "$line" "$work/$1.all" | head -3
    fi
  done
}

# english_pieces_ready: $work/english-pieces holds the catalogs' English pieces.
english_pieces_ready() {
  [ -s "$work/english-pieces" ] || english_pieces >"$work/english-pieces"
  [ -s "$work/english-pieces" ] || fail "no English catalog text was read from $catalogs"
}

# --- Simplified Chinese from the configuration, over an English locale --------------
part_simplified() {
  mkdir -p "$work/cn-home/.tolvar"
  printf 'lang = "zh-CN"\n' >"$work/cn-home/.tolvar/config.toml"
  HOME="$work/cn-home" LANG=en_US.UTF-8 session cn
  grep -qF 'PR 模式' "$work/cn.all" || fail 'lang = "zh-CN": pr does not print its Chinese header'
  for line in "错误：未知的安装目标 'codex'" '错误：需要源路径：tolvar knowledge-manage add <path>' '尚未添加自定义知识。' \
    '错误：需要服务器名称' '  （未配置）' "错误：技能 'ghost' 未安装" '尚未安装任何技能。' 'Tolvar: 扫描了 0 个文件'; do
    grep -qF -- "$line" "$work/cn.all" || fail "lang = \"zh-CN\": no Chinese command line: $line"
  done
  grep -qF 'AI 编码的项目总监 Agent' "$work/cn.all" || fail 'lang = "zh-CN": the root help is not Chinese'
  grep -qF '批准当前关卡并继续流水线' "$work/cn.all" || fail 'lang = "zh-CN": the help does not describe the commands in Chinese'
  grep -qF '工作区根目录；默认为当前目录' "$work/cn.all" || fail 'lang = "zh-CN": the option helps are not Chinese'
  local line
  for line in '重跑当前运行中指定的一个阶段，沿用上次运行的' '用法：tolvar redo [OPTIONS] <PHASE>' '参数：' '选项：' '示例：' \
    '  tolvar redo qa                             # quality 的别名' "错误：无法识别的子命令 'frobnicate'" \
    "更多信息请尝试 '--help'。" 'tolvar: 未检测到终端 — 显示帮助。' "错误：'--mode <MODE>' 需要一个值，但没有提供"; do
    grep -qF -- "$line" "$work/cn.all" || fail "lang = \"zh-CN\": no Chinese help line: $line"
  done
  for line in 'Usage: tolvar' 'Arguments:' 'Options:' 'EXAMPLES:' 'error: unrecognized' 'error: a value' '[default:' '[possible values:' '[aliases:'; do
    if grep -qF -- "$line" "$work/cn.all"; then
      fail "lang = \"zh-CN\": an English help label: $line"
      grep -nF -- "$line" "$work/cn.all" | head -3
    fi
  done
  grep -qF '质量门结果' "$work/cn.all" || grep -qF '质量门' "$work/cn.all" || fail 'lang = "zh-CN": no Chinese quality lines'
  grep -qF 'lang = "zh-CN"' "$work/cn.all" || fail 'lang = "zh-CN": doctor does not name the configured language'
  grep -qx 'PASS   | 界面语言' "$work/cn.all" || fail 'lang = "zh-CN": the doctor rows are not Chinese'
  grep -qF '项目健康度' "$work/cn.all" || fail 'lang = "zh-CN": the report is not Chinese'
  grep -qF '| 检查项 | 类别 | 状态 | 得分 | 说明 |' "$work/cn.all" || fail 'lang = "zh-CN": the quality report is not Chinese'
  grep -qF '## 评审清单' "$work/cn.all" || fail 'lang = "zh-CN": the review report is not Chinese'
  for line in 'Tolvar — 流水线已暂停。' '> 阶段：docs' '  最终阶段：' '审阅三份核心文档，然后运行：' \
    '运行时：离线确定性模板 · 轻量档' '  [x] 位于 git 仓库内'; do
    grep -qF -- "$line" "$work/cn.all" || fail "lang = \"zh-CN\": no Chinese line: $line"
  done
  closing_english cn
  english_pieces_ready
  if english_lines "$work/cn.all" >"$work/cn.english"; then
    fail 'lang = "zh-CN" prints English catalog texts:'
    head -20 "$work/cn.english"
  fi
}

# --- The full-screen UI, offline, in each language ------------------------------------
# ui_session NAME CODE HELP_TEXT STATUS_TEXT: one UI from a home that holds only the
# configuration (the first-start picker has its own test), in a git project
# whose gates wait for the user; everything the screen showed, and the
# conversation left in the scroll-back after quitting, goes to $work/NAME.ui.
ui_session() {
  local name=$1 code=$2 help_text=$3 status_text=$4
  local home="$work/$name-ui-home" project="$work/$name-ui" out="$work/$name.ui"
  socket="tolvar-lang-$$-$name"
  ui_sockets+=("$socket")
  mkdir -p "$home/.tolvar" "$project"
  printf 'backend = "offline"\nlang = "%s"\nmigration_version = 1\n' "$code" >"$home/.tolvar/config.toml"
  (cd "$project" && git init -q . && printf '[pipeline]\nauto_approve_gates = false\n' >.tolvarrc && git add . &&
    git -c user.email=t@example.com -c user.name=t commit -qm init) >/dev/null 2>&1
  : >"$out"
  snapshot() { screen >>"$out"; }
  tui_tmux -f /dev/null new-session -d -s ui -x 120 -y 40 -c "$project" \
    "env HOME='$home' TERM=xterm-256color LC_ALL=C.UTF-8 bash --norc --noprofile"
  keys "TOLVAR_CLAUDE_BIN=/nonexistent/claude TOLVAR_CODEX_BIN=/nonexistent/codex TOLVAR_OPENCODE_BIN=/nonexistent/opencode '$bin'; echo \"exit=\$?\" > '$work/$name.status'" Enter
  wait_for "● offline" || return 1
  snapshot
  type_line "hello"
  wait_for "“hello”" && snapshot
  type_line "/help"
  wait_for "$help_text" && snapshot
  keys Escape
  wait_until not visible "$help_text" || fail "$name: Esc did not close the help"
  type_line "/run build a todo list app"
  wait_for "[gate] clarify" && snapshot
  type_line "c"
  wait_for "· [gate] docs_confirm" && snapshot
  type_line "c"
  wait_for "· [gate] preview_confirm" $((2 * wait_secs)) && snapshot
  type_line "c"
  # The templates' gate does not pass: the title row says so in every language.
  wait_for "· [fail] " $((3 * wait_secs)) && snapshot
  type_line "/status"
  wait_for "$status_text" && snapshot
  keys Escape
  wait_until not visible "$status_text" || fail "$name: Esc did not close the status page"
  keys C-d
  wait_until test -f "$work/$name.status" || fail "$name: the UI did not quit"
  [ "$(cat "$work/$name.status" 2>/dev/null)" = "exit=0" ] || fail "$name: $(cat "$work/$name.status" 2>/dev/null)"
  # The conversation the UI leaves in the scroll-back, lines unwrapped.
  tui_tmux capture-pane -p -J -t ui -S - >>"$out"
  tui_tmux kill-server >/dev/null 2>&1
}

ui_ready() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux missing: the UI sessions were not run"
    [ "$part" = all ] && return 1
    exit 77
  fi
  source "$here/lib/tui_tmux.sh"
  visible() { screen | grep -qF -- "$1"; }
  tui_sanitizer_logs
}
part_ui_en() {
  ui_ready || return 0
  ui_session ui-en en "AI coding project-director Agent" "Pipeline phases"
  if han_lines "$work/ui-en.ui" >"$work/ui-en.han"; then
    fail "the English UI shows Chinese:"
    head -20 "$work/ui-en.han"
  fi
  tui_sanitizer_reports
}
part_ui_tw() {
  ui_ready || return 0
  ui_session ui-tw zh-TW "AI 程式設計專案總監 Agent" "流水線階段"
  if simplified_lines "$work/ui-tw.ui" >"$work/ui-tw.simplified"; then
    fail "the Traditional Chinese UI shows Simplified Chinese:"
    head -20 "$work/ui-tw.simplified"
  fi
  han_lines "$work/ui-tw.ui" >/dev/null || fail "the Traditional Chinese UI shows no Chinese at all"
  tui_sanitizer_reports
}
part_ui_cn() {
  ui_ready || return 0
  english_pieces_ready
  ui_session ui-cn zh-CN "AI 编程项目总监 Agent" "流水线阶段"
  if english_lines "$work/ui-cn.ui" >"$work/ui-cn.english"; then
    fail "the Simplified Chinese UI shows English catalog texts:"
    head -20 "$work/ui-cn.english"
  fi
  grep -qF "流水线已启动" "$work/ui-cn.ui" || fail "the Simplified Chinese UI did not announce the run in Chinese"
  grep -qF "流水线状态" "$work/ui-cn.ui" || fail "the Simplified Chinese /status page is not Chinese"
  tui_sanitizer_reports
}

# Each part is a test of its own (the whole takes longer than one test may on
# a busy two-core machine); with no part named, all of them run.
case "$part" in
  all) for p in english traditional simplified ui_en ui_tw ui_cn; do "part_$p"; done ;;
  english | traditional | simplified | ui_en | ui_tw | ui_cn) "part_$part" ;;
  *) echo "lang.sh: unknown part: $part" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok"
