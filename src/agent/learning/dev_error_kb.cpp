/*
 * Diagnoses the text of a development error by matching it against an ordered table of known
 * families and, when none fits, builds a general diagnosis from its headline. Matching works on
 * the whole text in lower case, while the headline, one chosen line, supplies the module name, the
 * keywords and the general key. Keys have the form category/id with an optional third part, which
 * normalize_signature reduces so that variants of one error share a signature. The strong, weak
 * and clean marker lists only decide whether a line reads like an error; they play no part in
 * choosing a family.
 */
#include "agent/learning/dev_error_kb.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "agent/learning/lessons.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace {

using Phrases = std::initializer_list<std::string_view>;

constexpr std::size_t kHeadlineChars = 240;
constexpr std::size_t kDetailChars = 80;
constexpr std::size_t kSlugChars = 60;
constexpr std::size_t kWordsSlugChars = 48;
constexpr std::size_t kMaxKeywords = 14;
constexpr std::size_t kMinKeywordBytes = 3;

// Plain substring search, without word borders. The phrases must be written in lower case, because
// the text they are compared with has been lowered.
template <class Table>
bool has_any(std::string_view lowered, const Table& phrases) {
  for (std::string_view phrase : phrases)
    if (lowered.find(phrase) != std::string_view::npos) return true;
  return false;
}

// Lets callers pass a braced list, from which a template parameter cannot be deduced. The explicit
// template argument selects the template above; a plain call would pick this overload again and
// recurse.
bool has_any(std::string_view lowered, Phrases phrases) { return has_any<Phrases>(lowered, phrases); }

bool has(std::string_view lowered, std::string_view phrase) { return lowered.find(phrase) != std::string_view::npos; }

// One known error family. `matches` sees the whole lower-cased text.
struct DevErrorClass {
  std::string_view category;
  // Second part of the key. Stored keys contain it, so renaming an id splits an error from its
  // earlier records.
  std::string_view id;
  std::string_view title;
  std::string_view cause;
  std::string_view remedy;
  bool (*matches)(std::string_view lowered);
};

// The first group is distinctive enough alone. The second holds general access errors, which count
// only when a .ps1 file is mentioned too. Lowering changes ASCII letters only, so the Chinese
// phrases match as written.
bool powershell_policy(std::string_view s) {
  return has_any(s, {"cannot be loaded because running scripts is disabled", "about_execution_policies",
                     "因为在此系统上禁止运行脚本", "禁止运行脚本"}) ||
         (has(s, ".ps1") &&
          has_any(s, {"pssecurityexception", "unauthorizedaccess", "execution policy", "executionpolicy"}));
}

// Needs both a tool name and a sign that it is absent: "no module named pytest" matches, while a
// pytest run that merely reports failing tests does not. Its row stands before module-not-found,
// which would otherwise claim the same "no module named" text and lose the more specific remedy.
bool missing_test_tool(std::string_view s) {
  return has_any(s, {"pytest", "ruff", "mypy", "flake8", "pylint", "isort", "tox", "nox", "pytest-cov", "jest",
                     "vitest", "eslint", "playwright", "phpunit", "rspec"}) &&
         has_any(s, {"no module named", "modulenotfounderror", "command not found", ": not found", "is not recognized"});
}

bool module_not_found(std::string_view s) {
  return has_any(s, {"cannot find module", "module not found", "can't resolve", "failed to resolve import",
                     "could not resolve", "no module named", "modulenotfounderror", "unresolved import",
                     "has no exported member", "is not exported", "error[e0432]", "error[e0433]"});
}

bool package_manager(std::string_view s) {
  return has_any(s, {"npm err!", "eresolve", "could not resolve dependency", "peer dep", "peerdependencies",
                     "err_pnpm", "yarn error", "unmet peer"});
}

bool permission(std::string_view s) {
  return has_any(s, {"permission denied", "operation not permitted", "access is denied", "eacces"});
}

bool undefined_access(std::string_view s) {
  return has_any(s, {"is not a function", "cannot read property", "cannot read properties of undefined",
                     "cannot read properties of null", "is not defined", "'nonetype' object", "attributeerror",
                     "nullpointerexception"});
}

// The Rust messages are spelled in lower case here, `option::unwrap()` included, to fit the
// lowered text.
bool rust_panic(std::string_view s) {
  return has_any(s, {"panicked at", "called `option::unwrap()` on a `none`", "called `result::unwrap()`",
                     "index out of bounds", "unwrap() on"});
}

bool port_in_use(std::string_view s) {
  return has_any(s, {"eaddrinuse", "address already in use", "port is already", "already in use"});
}

bool cors(std::string_view s) {
  return has_any(s, {"access-control-allow-origin", "blocked by cors", "cors policy", "preflight"});
}

bool connection_refused(std::string_view s) {
  return has_any(s, {"failed to fetch", "err_connection_refused", "econnrefused", "fetch failed", "network error",
                     "net::err"});
}

// The parentheses are part of the phrase: "404 (Not Found)" matches, but a bare "not found" from a
// shell or a compiler does not.
bool http_error(std::string_view s) {
  return has_any(s, {"(not found)", "(internal server error)", "(unauthorized)", "(forbidden)", "status code 404",
                     "status code 500"});
}

// Both halves are required, since process.env also appears in ordinary source excerpts that have
// nothing to do with a missing variable.
bool env_missing(std::string_view s) {
  return has_any(s, {"environment variable", "env var", "process.env"}) &&
         has_any(s, {"not set", "missing", "undefined", "must be set", "required"});
}

bool syntax(std::string_view s) {
  return has_any(s, {"syntaxerror", "unexpected token", "unexpected end of", "unterminated", "parsing error",
                     "unexpected identifier"});
}

bool assertion(std::string_view s) {
  return has_any(s, {"assertionerror", "test result: failed", "assertion failed", "tests failed", "failures:", "✕",
                     "assertion `left"});
}

// Three independent signs: a TypeScript code, a typical wording, or the words "expected" and
// "found" together, as in "expected `u32`, found `&str`". The last pair is broad, so the row sits
// near the end of the table and more specific families get the text first.
bool type_mismatch(std::string_view s) {
  return has_any(s, {"ts2322", "ts2339", "ts2345", "ts2531", "ts2769", "ts7006"}) ||
         has_any(s, {"is not assignable to", "mismatched types", "error[e0308]", "does not exist on type",
                     "argument of type"}) ||
         (has(s, "expected") && has(s, "found"));
}

// The last row, because a failed build usually repeats an import, type or syntax error that an
// earlier row can name more precisely.
bool build_failed(std::string_view s) {
  return has_any(s, {"[vite]", "failed to compile", "build failed", "module build failed", "webpack compiled with",
                     "esbuild"});
}

// The families in cascade order; the first whose rule matches diagnoses the text.
const std::array<DevErrorClass, 16> kClasses{{
    {"windows", "powershell-execution-policy",
     "PowerShell 执行策略拦截了 .ps1 shim(环境闸门,原样重试永远失败)",
     "Windows 上经 PowerShell 调用 npm/npx/pnpm/yarn 时,解析到的是 `npm.ps1` 这个 shim,而默认的 Restricted 执行策略禁止运行 .ps1 脚本,于是报「无法加载文件 …,因为在此系统上禁止运行脚本」/ PSSecurityException。这是确定性的环境闸门,不是偶发失败——命令不变,重试多少次都会以同样的方式失败。",
     "换调用方式,不要原样重试:改走 cmd 让它解析 `npm.cmd`——`cmd /c npm install` / `cmd /c npx …`(pnpm/yarn/node-gyp 同理),或直接调用 `npm.cmd` / `npx.cmd`。兜底才用单次 `powershell -ExecutionPolicy Bypass -File …`;绝不要改用户机器的执行策略(那是用户的安全设置,不归本次任务动)。",
     powershell_policy},
    {"dependency", "test-deps-missing",
     "测试/lint 工具未安装(是漏装依赖,不是测试失败)",
     "运行测试/lint 前没有先安装项目依赖(含 dev/test extras)。`No module named pytest` / `ruff: command not found` 是漏了装依赖这一步,不是测试真的挂了。尤其 uv:默认 `uv sync` 不装 dev extras。",
     "先一步到位安装依赖(含 dev/test extras)再跑测试,不要盲目重试同一条命令:uv `uv sync --extra dev`(或 `--all-extras` / `--group dev`);pip `pip install -e '.[dev]'` 或 `-r requirements-dev.txt`;poetry `poetry install --with dev`;pdm `pdm install -G dev`;npm/pnpm/yarn `npm ci`。装好后再运行 pytest / ruff 等。",
     missing_test_tool},
    {"dependency", "module-not-found",
     "缺少模块 / 导入无法解析",
     "目标模块未安装,或导入路径(大小写/相对层级/别名)不正确。",
     "确认依赖已在 package.json / Cargo.toml / requirements 中并完成安装(npm/pnpm install、cargo add、pip install);核对导入路径的大小写与相对层级;TS 项目检查 tsconfig 的 paths 别名是否配置。",
     module_not_found},
    {"dependency", "package-manager",
     "依赖解析冲突 (package manager)",
     "依赖版本范围互相冲突,或 peer dependency 未满足。",
     "对齐冲突包的版本范围,或在 package.json 加 overrides/resolutions 锁定;ERESOLVE 可评估 `--legacy-peer-deps` 临时通过;优先修根因而非掩盖。",
     package_manager},
    {"runtime", "permission",
     "权限不足 (permission denied)",
     "进程对目标文件/目录/端口没有读写或执行权限。",
     "检查文件/目录的属主与权限;容器内以非 root 运行时确保挂载目录可写;不要用 sudo 掩盖问题——修复 npm 全局目录权限或改用 nvm。",
     permission},
    {"runtime", "undefined-access",
     "访问了 undefined / null / 未定义符号",
     "在值就绪前访问其属性/方法,或符号未导入、拼写错误、作用域不对。",
     "访问前判空(可选链 ?. 与默认值);确认异步数据加载完成再渲染;核对 import 与变量名拼写、作用域。看报错栈顶定位首个出错点。",
     undefined_access},
    {"runtime", "panic",
     "Rust panic (unwrap / 越界)",
     "对 None/Err 直接 unwrap/expect,或数组/切片越界访问。",
     "去掉裸 unwrap/expect,改用 `?` 传播或 match 处理 None/Err;索引前校验长度或用 .get()。按 panic 指向的文件:行修复。",
     rust_panic},
    {"runtime", "port-in-use",
     "端口被占用 (EADDRINUSE)",
     "目标端口已被另一个进程监听。",
     "换端口或释放占用(`lsof -i:PORT` 后 kill;或在 vite/server 配置改 port)。Tolvar 预览会自动探测占用端口并提示。",
     port_in_use},
    {"network", "cors",
     "跨域被拦截 (CORS)",
     "后端未对前端来源放行跨域请求,或预检(OPTIONS)未正确响应。",
     "后端开启 CORS(Access-Control-Allow-Origin/Methods/Headers,正确处理 OPTIONS);开发期可用前端代理(vite server.proxy)绕过跨域。",
     cors},
    {"network", "connection-refused",
     "请求失败 / 连接被拒",
     "后端服务未启动、端口不一致,或 baseURL / 代理配置错误。",
     "确认后端已启动且端口与前端请求一致;核对 baseURL 与代理;先用 `curl` 验证接口可达,再排查前端。",
     connection_refused},
    {"api", "http-error",
     "接口返回错误状态码",
     "前后端路由对不齐(404)、鉴权缺失(401/403),或后端内部异常(500)。",
     "对齐前后端 method+path 与 OpenAPI 契约;401/403 检查鉴权头与登录态;500 看后端日志栈定位根因。",
     http_error},
    {"config", "env-missing",
     "缺少环境变量",
     "运行所需的环境变量未配置。",
     "在 .env / 部署环境补齐缺失变量,并提供 .env.example 模板;代码对必需 env 做启动期校验,缺失即抛清晰错误而非裸 undefined。",
     env_missing},
    {"build", "syntax",
     "语法错误 (syntax error)",
     "源码语法不合法:常见漏括号/逗号/引号、JSX 标签未闭合、import 写法错误。",
     "按报错的文件:行修正语法;让编辑器/格式化器先标红;JSX 确认每个标签闭合、表达式包在 {} 内。",
     syntax},
    {"test", "assertion",
     "测试断言失败",
     "实现与断言期望不一致,或断言已过期未更新。",
     "对比 left/right 差异定位;修正实现或更新过期断言;先单独跑失败用例缩小范围,再回归全量。",
     assertion},
    {"type", "type-mismatch",
     "类型不匹配 (type error)",
     "两端类型不一致:函数签名 / 接口定义与实际传参或返回值对不上。",
     "对齐类型:接口/泛型定义与调用处一致;TS 用准确的类型或类型守卫而非 any;Rust 检查借用(&/owned)与 Option/Result 包装。先看报错指向的具体行。",
     type_mismatch},
    {"build", "build-failed",
     "构建失败 (build failed)",
     "构建中断,通常由上游的导入/类型/语法问题引起。",
     "先看首条根因报错(往往在更上方);清缓存重装排除脏状态(`rm -rf node_modules .vite && install`);逐条修复后重跑。",
     build_failed},
}};

// Position of the test-deps-missing row in the table. Inserting or moving a row before it requires
// changing this number, or detect_missing_test_tool would test another family.
constexpr std::size_t kMissingTestToolClass = 1;
// Must equal the id in the table; diagnosis_of uses it to pick the one family that gets a module
// name in its key and title.
constexpr std::string_view kModuleNotFound = "module-not-found";

constexpr std::string_view kGeneralTitle = "开发错误";
constexpr std::string_view kGeneralCause = "未归入已知家族的错误——需按报错文本具体定位。";
constexpr std::string_view kGeneralRemedy =
    "读完整错误栈,从第一条根因错误开始修;构造最小可复现用例;查官方文档确认 API 的正确用法与版本签名。";

// One of these is enough to make a line an error, whatever else it says.
constexpr auto kStrongMarkers = std::to_array<std::string_view>({"error",  "failed",     "panic",      "exception",    "traceback",
                                 "cannot find", "not defined", "is not a function", "err!", "err_",
                                 "eaddrinuse", "eacces",  "econnrefused", "assertion", "unexpected",
                                 "refused", "✕", "running scripts is disabled", "禁止运行脚本"});
// These also occur in harmless reports such as "0 missing", so they count only when no clean
// marker is present.
constexpr auto kWeakMarkers = std::to_array<std::string_view>({"fail",    "not found", "undefined", "denied",
                               "rejected", "no such",  "missing",   "no module named"});
constexpr auto kCleanMarkers = std::to_array<std::string_view>({"0 missing",  "no missing",  "0 vulnerabilities", "no vulnerabilities",
                                "up to date", "up-to-date", "no undefined",      "nothing to commit"});
constexpr auto kHeadlineMarkers = std::to_array<std::string_view>({"error",     "failed", "panic",  "exception", "cannot",  "not found",
                                   "undefined", "unexpected", "err!", "assertion", "refused", "denied"});
// Directory and file words that say little about which module is meant; normalize_signature drops
// them from the front of the detail.
constexpr auto kGenericPathWords = std::to_array<std::string_view>({"src",     "app",      "lib",       "page",      "util",    "hook",
                                    "node",    "dist",     "test",      "spec",      "pages",   "utils",
                                    "hooks",   "build",    "tests",     "module",    "public",  "assets",
                                    "styles",  "service",  "modules",   "services",  "component", "components"});
constexpr auto kSourceSuffixes = std::to_array<std::string_view>({".rs", ".ts", ".tsx", ".js", ".jsx", ".py"});

// An empty text is not a number here, which keeps a lone "v" from passing as a version.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first non-empty trimmed line that reads like an error, else the first
// non-empty one; at most 240 characters.
std::string headline_of(std::string_view text) {
  std::string_view first_non_empty;
  bool have_first = false;
  std::string_view rest = text;
  while (true) {
    // On the last line there is no newline, end is npos and substr takes the rest, so text without
    // a final newline is read completely.
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) {
      // The test uses a lowered copy, but the line is returned in its original case. For
      // "Compiling app" followed by "error: bad input" the second line wins.
      if (has_any(text::to_lower_ascii(line), kHeadlineMarkers)) return text::truncate_with_ellipsis(line, kHeadlineChars);
      if (!have_first) {
        first_non_empty = line;
        have_first = true;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // With no line that reads like an error this is the first non-empty one, and for blank text it
  // is empty.
  return text::truncate_with_ellipsis(first_non_empty, kHeadlineChars);
}

// The module name quoted in the headline: the first non-blank text between a
// quote that opens (at the start or after a character that is no letter or
// digit, so the apostrophe of "can't" opens nothing) and the next same quote.
std::string module_detail(std::string_view headline) {
  struct Char {
    char32_t code_point;
    std::size_t offset;
  };
  // Decoded into code points so that the character before a quote can be judged as a letter in
  // other scripts too; a single byte could not tell. The byte offsets lead back to the headline
  // for the cut.
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < headline.size();) {
    // Saved first, because next_code_point moves pos past the character; that call is also what
    // advances the loop.
    const std::size_t start = pos;
    chars.push_back({text::next_code_point(headline, pos), start});
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t quote = chars[i].code_point;
    if (quote != U'"' && quote != U'\'' && quote != U'`') continue;
    if (i > 0 && is_word_character(chars[i - 1].code_point)) continue;
    std::size_t close = i + 1;
    while (close < chars.size() && chars[close].code_point != quote) ++close;
    // A quote without a partner is skipped, and a different quote further on may still give the
    // name.
    if (close == chars.size()) continue;
    // Adding 1 steps over the opening quote, as all three accepted quotes are one byte long.
    const std::size_t begin = chars[i].offset + 1;
    const std::string_view candidate = text::trim(headline.substr(begin, chars[close].offset - begin));
    // "Cannot find module '@scope/ui-kit'" gives scope-ui-kit. A blank pair of quotes is passed
    // over and the search goes on.
    if (!candidate.empty()) return error_slug(candidate);
  }
  return {};
}

// Builds the result for a matched row. Only module-not-found looks for a detail: a headline that
// quotes react-dom gives the key dependency/module-not-found/react-dom, and without a quoted name
// the key stops after the id. For the other families the key is the same whatever the headline
// says.
ErrorDiagnosis diagnosis_of(const DevErrorClass& row, std::string_view headline) {
  const std::string detail = row.id == kModuleNotFound ? module_detail(headline) : std::string();
  ErrorDiagnosis d;
  d.category = row.category;
  d.key = std::string(row.category) + "/" + std::string(row.id);
  if (!detail.empty()) d.key += "/" + detail;
  d.title = row.id == kModuleNotFound ? title_with_detail(row.title, detail) : std::string(row.title);
  d.cause = row.cause;
  d.remedy = row.remedy;
  d.keywords = diagnosis_keywords(headline, row.category, row.id, detail);
  d.known = true;
  return d;
}

// Picks out words that tend to differ between occurrences of one error: paths, source files,
// numbers and addresses. Leaving them out keeps the general key stable.
bool is_noise_word(std::string_view word) {
  if (word.find('/') != std::string_view::npos || word.find('\\') != std::string_view::npos) return true;
  // The suffix may stand anywhere in the word, so "main.rs:12" is caught as well.
  if (has_any(word, kSourceSuffixes)) return true;
  // Digits, dots and colons with at least one digit, such as "12:5" or "3.14". The second test
  // keeps pure punctuation like "..." from counting as a number.
  const bool numeric = std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; }) &&
                       std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) return true;
  return word.size() >= 2 && word.starts_with("0x");
}

// Handles text that no family claims. "Worker crashed at 0x7f3a in src/main.rs:12" loses the
// address and the path and gets the key general/error/worker-crashed-at-in, so the same crash at
// another address or line has the same key. The title and the keywords still use the full
// headline.
ErrorDiagnosis general_diagnosis(std::string_view headline) {
  std::string words;
  for (std::string_view word : state::split_ws(headline)) {
    if (is_noise_word(word)) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  const std::string slug = text::truncate_with_ellipsis(error_slug(words), kWordsSlugChars);
  ErrorDiagnosis d;
  d.category = "general";
  d.key = "general/error/" + slug;
  d.title = title_with_detail(kGeneralTitle, text::truncate_with_ellipsis(headline, kDetailChars));
  d.cause = kGeneralCause;
  d.remedy = kGeneralRemedy;
  d.keywords = diagnosis_keywords(headline, "general", "error", slug);
  d.known = false;
  return d;
}

// A version suffix: one or more "v" then one or more digits, nothing else.
bool is_version_segment(std::string_view segment) {
  // "v2" and "vv10" qualify; "v", "2" and "v2a" do not.
  std::size_t i = 0;
  while (i < segment.size() && segment[i] == 'v') ++i;
  return i > 0 && i < segment.size() && all_digits(segment.substr(i));
}

}  // namespace

// Expects text that is already lowered, as the markers are in lower case.
bool has_clean_marker(std::string_view lowered) { return has_any(lowered, kCleanMarkers); }

bool is_error_line(std::string_view text) {
  const std::string lowered = text::to_lower_ascii(text);
  // Strong markers are tested first, so "error: 0 missing" is an error although it holds a clean
  // marker. "0 missing" alone is not, and "missing file" is.
  if (has_any(lowered, kStrongMarkers)) return true;
  return has_any(lowered, kWeakMarkers) && !has_clean_marker(lowered);
}

// Tests this one family without the rest of the cascade. The caller supplies both the lowered text
// and the headline, which only feeds the keywords here.
std::optional<ErrorDiagnosis> detect_missing_test_tool(std::string_view lowered, std::string_view headline) {
  const DevErrorClass& row = kClasses[kMissingTestToolClass];
  if (!row.matches(lowered)) return std::nullopt;
  return diagnosis_of(row, headline);
}

ErrorDiagnosis classify_dev_error(std::string_view text) {
  const std::string lowered = text::to_lower_ascii(text);
  const std::string headline = headline_of(text);
  for (const DevErrorClass& row : kClasses)
    if (row.matches(lowered)) return diagnosis_of(row, headline);
  // The fallback accepts everything, blank text included, so a caller always gets a diagnosis and
  // tells the two kinds apart by its known flag.
  return general_diagnosis(headline);
}

std::string error_slug(std::string_view text) {
  std::string slug;
  // A separator is only remembered and written before the next letter or digit. Runs therefore
  // collapse into one hyphen and none stands at either end: "@scope/ui  Kit!" becomes
  // scope-ui-kit. Bytes outside ASCII count as separators.
  bool pending_separator = false;
  for (char c : text) {
    if (state::is_ascii_alnum(c)) {
      if (pending_separator && !slug.empty()) slug += '-';
      pending_separator = false;
      slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      pending_separator = true;
    }
  }
  return text::truncate_with_ellipsis(slug, kSlugChars);
}

std::string title_with_detail(std::string_view base, std::string_view detail) {
  const std::string_view trimmed = text::trim(detail);
  // A blank detail returns the base alone, without a dangling colon.
  if (trimmed.empty()) return std::string(base);
  return std::string(base) + ": " + text::truncate_with_ellipsis(trimmed, kDetailChars);
}

// Collects distinct lower-case words in order of first appearance. The headline "TS2322: Type 'A'
// is not assignable" with category type and id type-mismatch gives type, type-mismatch, ts2322,
// not, assignable: the second "type" is a repeat, and "A" and "is" are too short.
std::vector<std::string> diagnosis_keywords(std::string_view headline, std::string_view category,
                                            std::string_view id, std::string_view extra) {
  std::vector<std::string> keywords;
  auto offer = [&keywords](std::string_view word) {
    if (keywords.size() >= kMaxKeywords) return;
    std::string lowered = text::to_lower_ascii(text::trim(word));
    if (lowered.size() < kMinKeywordBytes) return;
    if (std::find(keywords.begin(), keywords.end(), lowered) == keywords.end()) keywords.push_back(std::move(lowered));
  };
  // Offered before the headline words so that a long headline cannot push them past the limit.
  offer(category);
  offer(id);
  if (!extra.empty()) offer(extra);
  std::size_t i = 0;
  while (i < headline.size() && keywords.size() < kMaxKeywords) {
    // Every byte that is no ASCII letter or digit ends a word, so Chinese text in a headline
    // yields no keywords.
    if (!state::is_ascii_alnum(headline[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < headline.size() && state::is_ascii_alnum(headline[end])) ++end;
    offer(headline.substr(i, end - i));
    i = end;
  }
  return keywords;
}

// Reduces a key to the part that stays the same across versions and locations. With the prefix
// dependency/module-not-found, the detail src-utils-date-fns-v2 becomes date-fns: v2 goes as a
// version, src and utils as generic path words. A key without a second slash has no detail and is
// returned unchanged.
std::string normalize_signature(std::string_view key) {
  const std::size_t first = key.find('/');
  if (first == std::string_view::npos) return std::string(key);
  const std::size_t second = key.find('/', first + 1);
  if (second == std::string_view::npos) return std::string(key);
  const std::string prefix(key.substr(0, second));
  std::vector<std::string_view> segments;
  std::string_view detail = key.substr(second + 1);
  while (true) {
    const std::size_t dash = detail.find('-');
    const std::string_view segment = detail.substr(0, dash);
    // Dropping pure numbers first exposes a version that stood before them: in pkg-v2-1 the 1 goes
    // here, then v2 is last and is removed below, leaving pkg.
    if (!segment.empty() && !all_digits(segment)) segments.push_back(segment);
    if (dash == std::string_view::npos) break;
    detail.remove_prefix(dash + 1);
  }
  while (!segments.empty() && is_version_segment(segments.back())) segments.pop_back();
  // A detail made only of numbers and versions leaves nothing, so the signature is the prefix
  // without a trailing slash.
  if (segments.empty()) return prefix;
  // At least one segment is kept even if it is generic, so src-utils becomes utils rather than an
  // empty detail. Generic words after the first specific one stay.
  std::size_t skip = 0;
  while (segments.size() - skip >= 2 && state::equals_any(segments[skip], kGenericPathWords)) ++skip;
  std::string signature = prefix + "/";
  for (std::size_t i = skip; i < segments.size(); ++i) {
    if (i > skip) signature += '-';
    signature += segments[i];
  }
  return signature;
}

}  // namespace tolvar::agent::learning
