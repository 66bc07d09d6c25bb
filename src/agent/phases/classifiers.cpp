#include "agent/phases/classifiers.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace {

using state::Phase;

struct Spelling {
  std::string_view text;
  Phase phase;
};

constexpr std::array<Spelling, 25> kSpellings{{
    {"research", Phase::Research},
    {"docs", Phase::Docs},
    {"doc", Phase::Docs},
    {"documents", Phase::Docs},
    {"docs_confirm", Phase::DocsConfirm},
    {"docsconfirm", Phase::DocsConfirm},
    {"spec", Phase::Spec},
    {"plan", Phase::Spec},
    {"frontend", Phase::Frontend},
    {"front", Phase::Frontend},
    {"fe", Phase::Frontend},
    {"ui", Phase::Frontend},
    {"preview_confirm", Phase::PreviewConfirm},
    {"previewconfirm", Phase::PreviewConfirm},
    {"preview", Phase::PreviewConfirm},
    {"backend", Phase::Backend},
    {"back", Phase::Backend},
    {"be", Phase::Backend},
    {"api", Phase::Backend},
    {"quality", Phase::Quality},
    {"quality_gate", Phase::Quality},
    {"qa", Phase::Quality},
    {"delivery", Phase::Delivery},
    {"deliver", Phase::Delivery},
    {"release", Phase::Delivery},
}};

constexpr std::array<std::string_view, 33> kDocumentFileWords{
    "readme",   "read me",  "changelog", "change log", "license",  "licence",  "contributing",
    "code of conduct",      "docstring", "doc string", "更新日志", "变更日志", "更新记录",
    "许可证",   "开源协议", "贡献指南",  "行为准则",   "使用说明", "使用文档", "使用手册",
    "说明文档", "安装说明", "安装文档",  "操作手册",   "用户手册", "用户指南", "用户文档",
    "markdown 文档",        "markdown文档",            "一个 markdown",        "一个markdown",
    "一个 md 文件",         "个 md 文件"};

constexpr std::array<std::string_view, 43> kDocumentDeliverableWords{
    "prd",          "design doc",          "design document", "spec doc",        "tech spec",
    "technical spec", "specification",     "requirements doc", "requirements document",
    "research report", "status report",    "report doc",      "whitepaper",      "white paper",
    "proposal",     "write a doc",         "write the doc",   "draft a doc",     "draft the doc",
    "write a spec", "draft a spec",        "write a report",  "draft a report",  "需求文档",
    "需求说明",     "技术方案",            "设计文档",        "设计方案",        "方案文档",
    "调研报告",     "技术文档",            "产品文档",        "规格说明",        "规格文档",
    "报告",         "周报",                "日报",            "月报",            "写方案",
    "写个方案",     "写一份方案",          "写文档",          "撰写文档"};

constexpr std::array<std::string_view, 69> kVetoWords{
    "登录",      "注册",        "账号",       "账户",         "鉴权",      "权限",         "数据库",
    "持久化",    "后端",        "服务端",     "接口",         "api",       "支付",         "订单",
    "结算",      "上传",        "实时",       "推送",         "电商",      "商城",         "购物",
    "购物车",    "网店",        "店铺",       "商店",         "下单",      "库存",         "商品",
    "卖家",      "买家",        "auth",       "login",        "signup",    "sign up",      "sign-in",
    "oauth",     "database",    "backend",    "server-side",  "payment",   "checkout",     "stripe",
    "商业级",    "可上线",      "上线",       "生产级",       "saas",      "平台",         "多页",
    "多模块",    "后台管理",    "管理系统",   "仪表盘",       "dashboard", "platform",     "production",
    "multi-page", "multi page", "multi-module", "enterprise", "scalable",  "ecommerce",    "e-commerce",
    "shop",      "store",       "storefront", "marketplace",  "shopping cart", "inventory"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

}  // namespace

std::optional<Phase> parse_phase(std::string_view typed) {
  std::string key = text::to_lower_ascii(text::trim(typed));
  std::replace_if(key.begin(), key.end(), [](char c) { return c == '-' || c == ' '; }, '_');
  if (key.empty()) return std::nullopt;
  for (const auto& spelling : kSpellings)
    if (spelling.text == key) return spelling.phase;
  return std::nullopt;
}

std::vector<std::string_view> phase_names() {
  std::vector<std::string_view> names;
  for (Phase phase : state::kAllPhases) names.push_back(state::phase_name(phase));
  return names;
}

std::string unknown_phase_message(std::string_view typed) {
  std::string message = "unknown phase `";
  message.append(typed);
  message.append("`. Valid phases: ");
  bool first = true;
  for (std::string_view name : phase_names()) {
    if (!first) message.append(", ");
    message.append(name);
    first = false;
  }
  return message;
}

std::span<const std::string_view> document_file_words() { return kDocumentFileWords; }
std::span<const std::string_view> document_deliverable_words() { return kDocumentDeliverableWords; }
std::span<const std::string_view> document_veto_words() { return kVetoWords; }

bool is_document_task(std::string_view request) {
  const std::string lowered = text::to_lower(request);
  if (!contains_any(lowered, kDocumentFileWords) && !contains_any(lowered, kDocumentDeliverableWords)) return false;
  return !contains_any(lowered, kVetoWords);
}

LeanFlowPlan lean_flow_plan() {
  return LeanFlowPlan{{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality},
                      "轻量档 — 极简流程:澄清简版→实现→验证,跳过调研/三文档/两道确认门/交付物料包",
                      team::TaskKind::Light};
}

std::vector<Phase> delivery_if_absent(std::span<const Phase> phases) {
  if (std::find(phases.begin(), phases.end(), Phase::Delivery) != phases.end()) return {};
  return {Phase::Delivery};
}

}  // namespace tolvar::agent::phases
