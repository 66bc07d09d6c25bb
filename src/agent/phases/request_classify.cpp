/*
 * Derives a complete RoutePlan from the words of a request. The requirement scale supplies the
 * task kind, while the word lists here decide whether work is asked for and whether a light task
 * is a build or an edit. Team and budgets follow from the class and depth, so those two must be
 * settled first; the named files are collected from the text independently. Forcing a route to
 * class build reuses the same path and then recomputes what depends on the class.
 */
#include "agent/phases/request_classify.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "agent/phases/route_team.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {

namespace {

using team::TaskKind;
using namespace std::string_view_literals;

// Plain substrings, no word boundaries: "add" also matches inside "address".
constexpr std::array kEnglishWorkWords = {
    "build"sv,   "create"sv,  "make"sv,     "add"sv,      "implement"sv, "write"sv,     "code"sv,     "fix"sv,
    "debug"sv,   "refactor"sv, "change"sv,  "modify"sv,   "update"sv,    "edit"sv,      "rewrite"sv,  "rename"sv,
    "remove"sv,  "delete"sv,  "replace"sv,  "review"sv,   "audit"sv,     "inspect"sv,   "analyze"sv,  "analyse"sv,
    "explain"sv, "read"sv,    "look at"sv,  "check"sv,    "test"sv,      "run"sv,       "deploy"sv,   "optimize"sv,
    "optimise"sv, "improve"sv, "design"sv,  "generate"sv, "scaffold"sv,  "set up"sv,    "setup"sv,    "configure"sv,
    "install"sv, "render"sv,  "feature"sv,  "component"sv, "endpoint"sv, "api"sv,       "bug"sv,      "error"sv,
    "crash"sv,   "function"sv, "module"sv,  "page"sv};

// Matched as substrings too, so a one-character entry covers longer ones: while "建" is listed,
// removing "创建" changes nothing.
constexpr std::array kChineseWorkWords = {
    "做"sv,   "建"sv,   "创建"sv, "实现"sv, "写"sv,     "加"sv,   "新增"sv, "增加"sv, "修"sv,   "修复"sv, "改"sv,
    "修改"sv, "更新"sv, "重构"sv, "删"sv,   "删除"sv,   "移除"sv, "替换"sv, "重命名"sv, "审"sv, "审查"sv, "审核"sv,
    "分析"sv, "解释"sv, "说明"sv, "读"sv,   "看一下"sv, "看看"sv, "查"sv,   "检查"sv, "测试"sv, "运行"sv, "跑"sv,
    "部署"sv, "优化"sv, "改进"sv, "设计"sv, "生成"sv,   "搭建"sv, "配置"sv, "安装"sv, "渲染"sv, "功能"sv, "组件"sv,
    "接口"sv, "页面"sv, "报错"sv, "错误"sv, "崩溃"sv,   "函数"sv, "模块"sv, "帮我"sv, "给我"sv};

// Consulted only for light tasks already known to ask for work. Several entries include an article
// or object to stay narrower than the work words: "make a button" matches, "make it blue" does
// not.
constexpr std::array kBuildVerbs = {
    "做一个"sv,   "做个"sv,     "做一款"sv,    "建一个"sv,      "搭一个"sv,   "搭个"sv,        "写一个"sv,
    "写个"sv,     "新建"sv,     "开发一个"sv,  "开发个"sv,      "生成一个"sv, "实现一个"sv,    "来一个"sv,
    "整一个"sv,   "create"sv,   "build"sv,     "make a"sv,      "make me"sv,  "scaffold"sv,    "generate a"sv,
    "implement a"sv, "build me"sv, "set up a"sv, "new app"sv,    "new project"sv, "new page"sv};

// These words overrule a build verb, so a light "create a readme" stays a quick edit. Entries must
// be lower case because they are compared with lowered text.
constexpr std::array kDocumentationWords = {
    "readme"sv,       "read me"sv,     "changelog"sv,   "change log"sv,   "license"sv,     "licence"sv,
    "contributing"sv, "code of conduct"sv, "docstring"sv, "doc string"sv, "更新日志"sv,    "变更日志"sv,
    "更新记录"sv,     "许可证"sv,      "开源协议"sv,    "贡献指南"sv,     "行为准则"sv,    "使用说明"sv,
    "使用文档"sv,     "使用手册"sv,    "说明文档"sv,    "安装说明"sv,     "安装文档"sv,    "操作手册"sv,
    "用户手册"sv,     "用户指南"sv,    "用户文档"sv,    "markdown 文档"sv, "markdown文档"sv, "一个 markdown"sv,
    "一个markdown"sv, "一个 md 文件"sv, "个 md 文件"sv};

// Compared with the end of a lowered token, so ".ts" does not cover ".tsx" and both need an entry.
constexpr std::array kFileSuffixes = {".rs"sv,   ".ts"sv,   ".tsx"sv, ".js"sv,  ".jsx"sv,  ".py"sv,
                                      ".go"sv,   ".java"sv, ".css"sv, ".html"sv, ".json"sv, ".toml"sv,
                                      ".md"sv,   ".vue"sv,  ".svelte"sv, ".sql"sv};

constexpr std::size_t kMaxScope = 8;

bool asks_for_work(std::string_view request, std::string_view lowered_ascii) {
  return state::contains_any(lowered_ascii, kEnglishWorkWords) || state::contains_any(request, kChineseWorkWords);
}

struct Budgets {
  std::uint32_t tool_calls;
  std::uint32_t tokens;
};

// Depth matters only for debug and build. A refactor routed as a quick edit at standard depth
// still gets 20 calls and 12000 tokens, while a build goes from 60 calls when fast to 160 at
// standard and 320 at deep.
Budgets budgets_for(RequestClass request_class, Depth depth) {
  switch (request_class) {
    case RequestClass::Chat:
    case RequestClass::Explain:
      return {4, 4000};
    case RequestClass::QuickEdit:
      return {20, 12000};
    case RequestClass::Debug:
      return depth == Depth::Fast ? Budgets{40, 24000} : Budgets{80, 48000};
    case RequestClass::Build:
      if (depth == Depth::Fast) return {60, 32000};
      return depth == Depth::Standard ? Budgets{160, 96000} : Budgets{320, 192000};
  }
  // Reached only by a value outside the enumerators, which gets the smallest budget.
  return {4, 4000};
}

// Must run after class and depth are set, and again whenever either changes, because the plan
// stores the resulting numbers.
void apply_budgets(RoutePlan& route) {
  const Budgets budgets = budgets_for(route.request_class, route.depth);
  route.max_tool_calls = budgets.tool_calls;
  route.token_budget = budgets.tokens;
}

float work_confidence(TaskKind kind) {
  switch (kind) {
    case TaskKind::Greenfield:
      return 0.7F;
    case TaskKind::FrontendOnly:
    case TaskKind::BackendOnly:
      return 0.55F;
    case TaskKind::Bugfix:
    case TaskKind::Refactor:
    case TaskKind::DocsOnly:
      return 0.6F;
    case TaskKind::Light:
      return 0.5F;
  }
  return 0.5F;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splitting on brackets, commas and backticks as well as spaces lets "(src/a.ts,src/b.ts)" yield
// two plain paths.
bool is_separator(char32_t c) {
  return is_unicode_space(c) || c == U'(' || c == U')' || c == U',' || c == U';' || c == U'`';
}

// Strips the edges only, so inner dots survive: "'src/app.ts'." becomes "src/app.ts". The stripped
// characters are all ASCII, so working on bytes cannot split a UTF-8 character. A token made of
// nothing else becomes empty.
std::string_view trim_token(std::string_view token) {
  constexpr std::string_view kEdge = "!\"'.:?";
  const auto first = token.find_first_not_of(kEdge);
  if (first == std::string_view::npos) return {};
  const auto last = token.find_last_not_of(kEdge);
  return token.substr(first, last - first + 1);
}

// A slash anywhere is enough, which is how directories such as "src/ui" get in; a bare name needs
// one of the known suffixes.
bool names_a_file(std::string_view token) {
  if (token.find('/') != std::string_view::npos) return true;
  const std::string lowered = text::to_lower_ascii(token);
  return std::any_of(kFileSuffixes.begin(), kFileSuffixes.end(),
                     [&](std::string_view suffix) { return std::string_view(lowered).ends_with(suffix); });
}

std::vector<std::string> named_scope(std::string_view request) {
  std::vector<std::string> scope;
  auto take = [&](std::string_view raw) {
    const std::string_view token = trim_token(raw);
    if (token.empty() || !names_a_file(token)) return;
    // Compared after trimming, so "app.ts" and "app.ts." count once; letter case still
    // distinguishes names.
    if (std::find(scope.begin(), scope.end(), token) != scope.end()) return;
    // Once the list is full, later names are ignored, leaving the first eight in request order.
    if (scope.size() < kMaxScope) scope.emplace_back(token);
  };
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < request.size()) {
    const std::size_t here = pos;
    const char32_t c = text::next_code_point(request, pos);
    if (is_separator(c)) {
      // `here` is where the separator begins and `pos` where it ends, so a multi-byte separator
      // such as U+3000 is skipped whole. Adjacent separators produce empty pieces, which take()
      // discards.
      take(request.substr(start, here - start));
      start = pos;
    }
  }
  // The last token has no separator after it; without this call "fix app.ts" would lose its file.
  take(request.substr(start));
  return scope;
}

}  // namespace

RoutePlan classify_request_intent(std::string_view request) {
  const TaskKind kind = quality::classify_requirement_scale(request);
  const std::string lowered_ascii = text::to_lower_ascii(request);
  // Without a work word the request becomes chat whatever its kind, although the kind is still
  // recorded in the route.
  const bool work = !text::trim(request).empty() && asks_for_work(request, lowered_ascii);

  RoutePlan route;
  route.kind = kind;
  if (!work) {
    route.request_class = RequestClass::Chat;
    route.depth = Depth::Fast;
  } else {
    switch (kind) {
      case TaskKind::Greenfield:
      case TaskKind::FrontendOnly:
      case TaskKind::BackendOnly:
        route.request_class = RequestClass::Build;
        route.depth = Depth::Standard;
        break;
      case TaskKind::Bugfix:
        route.request_class = RequestClass::Debug;
        route.depth = Depth::Fast;
        break;
      case TaskKind::Refactor:
        route.request_class = RequestClass::QuickEdit;
        route.depth = Depth::Standard;
        break;
      case TaskKind::DocsOnly:
        route.request_class = RequestClass::Explain;
        route.depth = Depth::Fast;
        break;
      case TaskKind::Light: {
        const std::string lowered = text::to_lower(request);
        const bool build_verb = state::contains_any(lowered, kBuildVerbs);
        const bool documentation = state::contains_any(lowered, kDocumentationWords);
        route.request_class = build_verb && !documentation ? RequestClass::Build : RequestClass::QuickEdit;
        route.depth = Depth::Fast;
        break;
      }
    }
  }
  route.team = tier0_team(kind, route.request_class, route.depth, request);
  route.scope = named_scope(request);
  apply_budgets(route);
  // The 0.8 for a request without work words is higher than any confidence given to work, which
  // peaks at 0.7.
  route.confidence = work ? work_confidence(kind) : 0.8F;
  return route;
}

// Kind, depth, scope and confidence carry over from the first routing; only class, team and
// budgets change. A fast chat route thus goes from 4 calls and 4000 tokens to 60 and 32000.
RoutePlan classify_request_scope(std::string_view request) {
  RoutePlan route = classify_request_intent(request);
  if (route.request_class == RequestClass::Build) return route;
  route.request_class = RequestClass::Build;
  route.team = tier0_team(route.kind, RequestClass::Build, route.depth, request);
  apply_budgets(route);
  return route;
}

}  // namespace tolvar::agent::phases
