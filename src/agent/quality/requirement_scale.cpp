/*
 * Decides from word matches what kind of work a requirement asks for, and from that plus evidence
 * on disk whether the project needs a backend. Classification lower-cases the text once and runs
 * it through the word lists in a fixed order where the first match wins, so the order of the tests
 * matters as much as the words. The backend decision starts from that class and turns to the
 * architecture document and the source files only for light or frontend-only work. The lists are
 * compile-time constants, so nothing is shared or changed between calls.
 */
#include "agent/quality/requirement_scale.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "agent/quality/source_bundle.hpp"
#include "agent/quality/source_reader.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "governance/rules.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {


// The lists are matched against lower-cased text, so an entry with a capital letter would never
// match. The array size is written out: adding a word means raising the count as well.
constexpr std::array<std::string_view, 15> kBugfixWords{
    "修复", "修一下", "修个", "报错", "bug", "fixbug", "fix the", "fix a", "crash", "不工作", "失效", "坏了", "崩溃",
    "闪退", "hotfix"};

constexpr std::array<std::string_view, 9> kRefactorWords{"重构",     "refactor", "整理代码", "优化代码", "clean up",
                                                         "cleanup", "拆分模块", "tidy up",  "代码结构"};

constexpr std::array<std::string_view, 12> kDocsOnlyWords{"写文档",   "出文档",   "只做调研", "research only",
                                                          "只要文档", "写个方案", "写 prd",   "写prd",
                                                          "需求文档", "技术方案", "调研报告", "docs only"};

constexpr std::array<std::string_view, 27> kTweakWords{
    "小改",         "小修改",        "微调",          "改个文案",     "改文案",        "改个文字",
    "改个颜色",     "改颜色",        "改个样式",      "改一行",       "加个日志",      "小脚本",
    "写个脚本",     "small tweak",   "tiny tweak",    "minor tweak",  "quick change",  "trivial change",
    "one-liner",    "one liner",     "small script",  "tiny script",  "tweak the copy", "change the text",
    "rename ",      "bump the version", "typo"};

constexpr std::array<std::string_view, 33> kDocFileWords{
    "readme",        "read me",      "changelog",     "change log",   "license",  "licence",  "contributing",
    "code of conduct", "docstring",  "doc string",    "更新日志",     "变更日志", "更新记录", "许可证",
    "开源协议",      "贡献指南",     "行为准则",      "使用说明",     "使用文档", "使用手册", "说明文档",
    "安装说明",      "安装文档",     "操作手册",      "用户手册",     "用户指南", "用户文档", "markdown 文档",
    "markdown文档",  "一个 markdown", "一个markdown", "一个 md 文件", "个 md 文件"};

constexpr std::array<std::string_view, 43> kDocDeliverableWords{
    "prd",          "design doc",     "design document", "spec doc",       "tech spec",
    "technical spec", "specification", "requirements doc", "requirements document",
    "research report", "status report", "report doc",     "whitepaper",     "white paper",
    "proposal",     "write a doc",    "write the doc",   "draft a doc",    "draft the doc",
    "write a spec", "draft a spec",   "write a report",  "draft a report", "需求文档",
    "需求说明",     "技术方案",       "设计文档",        "设计方案",       "方案文档",
    "调研报告",     "技术文档",       "产品文档",        "规格说明",       "规格文档",
    "报告",         "周报",           "日报",            "月报",           "写方案",
    "写个方案",     "写一份方案",     "写文档",          "撰写文档"};

constexpr std::array<std::string_view, 11> kFrontendWords{"前端",  "界面",     "页面",  "样式", "组件", "布局",
                                                          "frontend", "tailwind", "react", "vue",  "落地页"};

constexpr std::array<std::string_view, 11> kBackendWords{"后端",    "接口",    "数据库",  "服务端", "数据表", "鉴权",
                                                         "backend", "graphql", "fastapi", "express", "微服务"};

// The trailing space in "simple " is part of the entry: "simple page" matches, "simpler page" does
// not.
constexpr std::array<std::string_view, 38> kSimpleWords{
    "简单的",      "简易",         "简单小",       "极简",          "单页应用",    "单页面",     "单个页面",
    "一个小",      "小工具",       "小demo",       "小 demo",       "小项目",      "静态页",     "静态网页",
    "纯静态",      "练手",         "小练习",       "玩具项目",      "simple ",     "single page", "single-page",
    "one page",    "one-page",     "static page",  "static html",   "tiny app",    "small app",  "little app",
    "mini app",    "small tool",   "tiny tool",    "demo app",      "toy app",     "toy project", "just a simple",
    "quick demo",  "quick prototype", "basic html"};

// These words do more than one job: they lift a text out of the light and document classes, they
// help overrule a bug fix or refactor, and they alone make needs_backend answer true. A word added
// here shifts all of these results.
constexpr std::array<std::string_view, 69> kProductBuildWords{
    "登录",       "注册",       "账号",         "账户",       "鉴权",      "权限",          "数据库",
    "持久化",     "后端",       "服务端",       "接口",       "api",       "支付",          "订单",
    "结算",       "上传",       "实时",         "推送",       "电商",      "商城",          "购物",
    "购物车",     "网店",       "店铺",         "商店",       "下单",      "库存",          "商品",
    "卖家",       "买家",       "auth",         "login",      "signup",    "sign up",       "sign-in",
    "oauth",      "database",   "backend",      "server-side", "payment",  "checkout",      "stripe",
    "商业级",     "可上线",     "上线",         "生产级",     "saas",      "平台",          "多页",
    "多模块",     "后台管理",   "管理系统",     "仪表盘",     "dashboard", "platform",      "production",
    "multi-page", "multi page", "multi-module", "enterprise", "scalable",  "ecommerce",     "e-commerce",
    "shop",       "store",      "storefront",   "marketplace", "shopping cart", "inventory"};

constexpr std::array<std::string_view, 19> kFullBuildPhrases{
    "build a",    "build an",  "build the ", "build out", "and build", "build a full", "full dashboard",
    "create a full", "整个系统", "搭建",     "新建",      "加登录",    "加支付",       "加数据库",
    "加注册",     "加鉴权",    "新增功能",   "新增模块",  "新增系统"};

constexpr std::array<std::string_view, 17> kBackendDocMarkers{
    "## api", "api surface", "## data model", "数据模型", "数据库", "database", "endpoint", "/api/", "auth",
    "鉴权",   "session",     "会话",          "jwt",      "token",  "backend",  "服务端",   "后端"};

// An entry left out of a list would be an empty word, which every text contains.
template <std::size_t N>
constexpr bool all_filled(const std::array<std::string_view, N>& words) {
  // An array with fewer initialisers than its declared size still compiles, and the rest become
  // empty views. This turns such a miscount into a build error.
  return std::none_of(words.begin(), words.end(), [](std::string_view word) { return word.empty(); });
}
// A new word list has to be added here too, or its count goes unchecked.
static_assert(all_filled(kBugfixWords) && all_filled(kRefactorWords) && all_filled(kDocsOnlyWords) &&
              all_filled(kTweakWords) && all_filled(kDocFileWords) && all_filled(kDocDeliverableWords) &&
              all_filled(kFrontendWords) && all_filled(kBackendWords) && all_filled(kSimpleWords) &&
              all_filled(kProductBuildWords) && all_filled(kFullBuildPhrases) && all_filled(kBackendDocMarkers));

// How many real source files the backend test reads at most.
constexpr std::size_t kServerScanFiles = 400;

// A bug fix or refactor word gives way only to a product build announced
// with a full-build phrase ("fix the bug and build a login system").
bool is_product_build(std::string_view lowered) {
  // Both halves are required. "fix the login crash" has the product word "login" but no full-build
  // phrase, so it stays a bug fix.
  return state::contains_any(lowered, kProductBuildWords) && has_full_build_phrase(lowered);
}

bool any_server_file(const fs::path& root) {
  const std::vector<fs::path> files = real_source_files(root);
  // The limit counts files listed, not files read: with 1000 files the first 400 are tried, and an
  // unreadable one among them still uses up a place.
  const std::size_t examined = std::min(files.size(), kServerScanFiles);
  Utf8FileReader reader;
  for (std::size_t i = 0; i < examined; ++i) {
    // The cast gives the largest size_t, so no file is cut short by the requested length.
    const auto content = reader.read_prefix(files[i], static_cast<std::size_t>(-1));
    if (!content) continue;
    if (governance::is_server_scope_file(source_display_path(files[i], root), *content)) return true;
  }
  return false;
}

}  // namespace

// The three spans view constants with static storage, so a caller may keep them for the life of
// the program.
std::span<const std::string_view> doc_file_words() { return kDocFileWords; }
std::span<const std::string_view> doc_deliverable_words() { return kDocDeliverableWords; }
std::span<const std::string_view> product_build_words() { return kProductBuildWords; }

bool has_full_build_phrase(std::string_view lowered) { return state::contains_any(lowered, kFullBuildPhrases); }

RequirementScale classify_requirement_scale(std::string_view requirement) {
  const std::string lowered = text::to_lower(requirement);
  // Computed once because several later branches need it. The bug fix and refactor branches use
  // the stricter is_product_build instead.
  const bool product_words = state::contains_any(lowered, kProductBuildWords);
  // "fix the bug and build a login system" matches here, but "login" with "build a" makes it a
  // product build. It then matches no later list and ends as Greenfield.
  if (state::contains_any(lowered, kBugfixWords) && !is_product_build(lowered)) return TaskKind::Bugfix;
  if (state::contains_any(lowered, kRefactorWords) && !is_product_build(lowered)) return TaskKind::Refactor;
  // Some entries, such as 技术方案, are also in kDocDeliverableWords. Here they win even beside
  // product words, so 登录的技术方案 is DocsOnly although 登录 is a product word.
  if (state::contains_any(lowered, kDocsOnlyWords)) return TaskKind::DocsOnly;
  // Tweaks are also settled without looking at product words: "change the text on the login page"
  // is Light.
  if (state::contains_any(lowered, kTweakWords)) return TaskKind::Light;
  // Tested before the deliverables, so a text naming both a readme and a spec is Light, not
  // DocsOnly. With product words present neither branch returns and the tests below decide.
  if (state::contains_any(lowered, kDocFileWords)) {
    if (!product_words) return TaskKind::Light;
  } else if (state::contains_any(lowered, kDocDeliverableWords) && !product_words) {
    return TaskKind::DocsOnly;
  }
  const bool frontend = state::contains_any(lowered, kFrontendWords);
  const bool backend = state::contains_any(lowered, kBackendWords);
  // Comes before the surface tests, so "simple react page" is Light rather than FrontendOnly.
  // "simple fastapi service" passes on, because "fastapi" contains the product word "api", and
  // becomes BackendOnly.
  if (state::contains_any(lowered, kSimpleWords) && !product_words) return TaskKind::Light;
  // A single named surface decides. A text naming both, or neither, falls to Greenfield.
  if (frontend && !backend) return TaskKind::FrontendOnly;
  if (backend && !frontend) return TaskKind::BackendOnly;
  return TaskKind::Greenfield;
}

bool needs_backend(std::string_view requirement, const fs::path& root, std::string_view slug) {
  const RequirementScale scale = classify_requirement_scale(requirement);
  // Every other class, bug fixes and documents included, answers true here without touching the
  // disk.
  if (scale != TaskKind::Light && scale != TaskKind::FrontendOnly) return true;
  // Still needed after the class test, since a tweak can name a product feature: "change the text
  // on the login page" is Light, yet "login" makes the answer true.
  if (state::contains_any(text::to_lower(requirement), kProductBuildWords)) return true;
  // The document is lower-cased like the requirement, so a heading "## API" matches the marker "##
  // api". Empty text matches no marker and leaves the decision to the source files.
  const std::string architecture = text::to_lower(state::read_output_doc(root, slug, "architecture"));
  if (state::contains_any(architecture, kBackendDocMarkers)) return true;
  // Last because it is the costliest test, reading up to kServerScanFiles files. A tree with no
  // source files gives false.
  return any_server_file(root);
}

}  // namespace tolvar::agent::quality
