// The gate's check details: stored in English whatever the language, shown in
// the reader's language with what was filled in kept, and the Markdown report
// written in the reader's language.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/gate_details.hpp"
#include "agent/quality/quality_gate.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"
#include "contract/validate.hpp"
#include "core/records/security_scan.hpp"
#include "i18n/catalog.hpp"
#include "i18n/catalog_table.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::quality {
namespace {

using i18n::Lang;
using test_support::ScopedLang;

std::size_t placeholders_in(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}

// Every detail the gate can store is recognised and shown in each language,
// its filled-in parts in place: a detail missing from the reader's table, or
// one whose wording cannot be split back into its parts, fails here.
TEST(GateDetails, EveryStoredDetailIsShownInEachLanguage) {
  const auto en = i18n::detail::parse_catalog(i18n::detail::embedded_catalog_source(Lang::En));
  std::size_t seen = 0;
  for (const auto& [key, text] : en) {
    if (!key.starts_with("gate_detail.") && !key.starts_with("finding.")) continue;
    ++seen;
    const std::vector<std::string_view> args(placeholders_in(text), "17");
    const std::string stored = i18n::t_args_in(Lang::En, key, args);
    for (Lang lang : i18n::kAllLangs) {
      const ScopedLang scoped{lang};
      EXPECT_EQ(shown_gate_detail(stored), i18n::t_args_in(lang, key, args)) << key << " in " << i18n::code(lang);
    }
  }
  EXPECT_GT(seen, 0u);
}

TEST(GateDetails, StoredTextIsEnglishWhateverTheLanguage) {
  const ScopedLang lang{Lang::ZhTw};
  EXPECT_EQ(gate_detail("gate_detail.steps_passed", {"3", "4"}), "3 of 4 steps passed");
  EXPECT_EQ(gate_detail("quality.no_real_source"), i18n::t_in(Lang::En, "quality.no_real_source"));
}

TEST(GateDetails, NestedAndListedPartsAreShownToo) {
  struct Case {
    std::string stored;
    Lang lang;
    std::string shown;
  };
  const Case cases[] = {
      {"2 issue(s): Missing ## Goal section; Missing ## Scope section", Lang::ZhCn,
       "2 个问题：缺少 ## Goal 章节；缺少 ## Scope 章节"},
      {"1/3 valid; Dockerfile: missing, .env.example: stub", Lang::ZhTw, "1/3 個有效；Dockerfile：不存在，.env.example：只是佔位"},
      {"N/A — static frontend has no server/API/data surface to guard. (3 of 4 steps passed)", Lang::ZhCn,
       "不适用 — 静态前端没有需要把关的服务端/API/数据层。（3 个步骤通过（共 4 个））"},
      {"N/A — a lean build skips the research + three-doc phase. (File is empty or missing)", Lang::En,
       "N/A — a lean build skips the research + three-doc phase. (File is empty or missing)"},
      // A path that looks like a detail's start is still a path.
      {"missing /w/output/s-execution-plan.md", Lang::ZhCn, "缺少 /w/output/s-execution-plan.md"},
      // Text the gate never gives, and a detail with text after it, stay as stored.
      {"a | b", Lang::ZhCn, "a | b"},
      {"File is empty or missing (and more)", Lang::ZhCn, "File is empty or missing (and more)"},
      {"3 of 4 steps passed", Lang::En, "3 of 4 steps passed"},
  };
  for (const Case& c : cases) {
    const ScopedLang lang{c.lang};
    EXPECT_EQ(shown_gate_detail(c.stored), c.shown) << c.stored;
  }
}

// The scan summary is written by the records layer in English; its three
// sentences must stay the wording the reader's table knows.
TEST(GateDetails, SecurityScanSummariesAreShownInTheReadersLanguage) {
  using records::ScanResult;
  using records::ScanStatus;
  struct Case {
    std::vector<ScanResult> results;
    std::string shown;
  };
  const Case cases[] = {
      {{ScanResult{"gitleaks", "secrets", ScanStatus::Skipped, 0, "d"}}, "安全扫描：没有可用的扫描器（全部跳过）"},
      {{ScanResult{"gitleaks", "secrets", ScanStatus::Clean, 0, "d"},
        ScanResult{"pip-audit", "dependencies", ScanStatus::Skipped, 0, "d"}},
       "安全扫描：1 个扫描器已运行，没有发现问题（跳过 1 个）；未检查：pip-audit"},
      // An audit that could not finish (offline, the registry refused it) is named as not checked.
      {{ScanResult{"tolvar-sast", "sast", ScanStatus::Findings, 1, "d"},
        ScanResult{"npm-audit", "dependencies", ScanStatus::Error, 0, "d"}},
       "安全扫描：发现 1 个问题，共 1 个扫描器运行（跳过 0 个）；未检查：npm-audit"},
      {{ScanResult{"npm audit", "dependencies", ScanStatus::Findings, 2, "d"},
        ScanResult{"gitleaks", "secrets", ScanStatus::Clean, 0, "d"}},
       "安全扫描：发现 2 个问题，共 2 个扫描器运行（跳过 0 个）"},
  };
  const ScopedLang lang{Lang::ZhCn};
  for (const Case& c : cases) EXPECT_EQ(shown_gate_detail(records::security_scan_summary(c.results)), c.shown);
}

// The contract module writes its mismatches in English, the stored form; the
// gate's details and the review report show them through the reader's table,
// which must keep knowing the contract's wording.
TEST(GateDetails, ContractMismatchesAreShownInTheReadersLanguage) {
  using contract::HttpMethod;
  std::vector<contract::ApiEndpoint> endpoints(1);
  endpoints[0].method = HttpMethod::Get;
  endpoints[0].path = "/api/items";
  std::vector<contract::FrontendCall> calls(2);
  calls[0].path = "/api/orders";
  calls[0].method = HttpMethod::Get;
  calls[1].path = "/api/items";
  calls[1].method = HttpMethod::Post;
  const auto issues = contract::validate_frontend_vs_contract(calls, endpoints);
  const std::vector<std::string> mentions = {"/orders"};
  const auto routes = contract::routes_missing_from_contract(mentions, endpoints);
  ASSERT_EQ(issues.size(), 2u);
  ASSERT_EQ(routes.size(), 1u);
  const std::string stored = gate_detail("gate_detail.conform_violations", {"2", issues[0].detail + "; " + issues[1].detail});
  struct Case {
    Lang lang;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {Lang::ZhCn, stored,
       "2 处不符：GET /api/orders — openapi 契约中没有声明；前端使用 POST /api/items，但契约在 /api/items 声明的是另一个方法"},
      {Lang::ZhTw, stored,
       "2 處不符：GET /api/orders — openapi 契約中沒有宣告；前端使用 POST /api/items，但契約在 /api/items 宣告的是另一個方法"},
      {Lang::En, stored,
       "2 violation(s): GET /api/orders — not declared in openapi contract; frontend uses POST /api/items but contract "
       "declares a different method at /api/items"},
      {Lang::ZhCn, routes[0].detail, "PRD 路由 `/orders` 没有对应的契约端点"},
  };
  for (const Case& c : cases) {
    const ScopedLang lang{c.lang};
    EXPECT_EQ(shown_gate_detail(c.stored), c.shown) << i18n::code(c.lang);
  }
}

QualityCheck gate_check(std::string name, std::string category, std::string_view status, std::int32_t score,
                        std::string details) {
  return QualityCheck{std::move(name), std::move(category), "", parse_check_status(status).value(), score, 1.0F, std::move(details)};
}

TEST(GateDetails, MarkdownReportFollowsTheLanguageAndTheJsonStaysEnglish) {
  const auto report = build_quality_report(
      {gate_check("PRD content", "artifact", "failed", 40, "2 issue(s): Missing ## Goal section; Missing ## Scope section"),
       gate_check("Auth coverage", "contract", "passed", 100, "No protected mutation endpoints in contract")},
      90, "s");
  EXPECT_EQ(report.summary.executive_summary,
            "Quality gate FAILED with score 70/100 against a threshold of 90/100; 1 critical issue(s).");
  EXPECT_EQ(report.recommendations,
            (std::vector<std::string>{
                "Address `PRD content`: 2 issue(s): Missing ## Goal section; Missing ## Scope section"}));
  {
    const ScopedLang lang{Lang::ZhCn};
    const std::string md = render_quality_report_markdown(report);
    EXPECT_TRUE(md.starts_with("# 质量门 — 未通过\n\n总分：**70 / 100**（加权 70.0）\n\n质量门未通过，得分 70/100，门槛 90/100;1 个严重问题。\n\n"))
        << md;
    EXPECT_NE(md.find("## 严重失败项\n\n- PRD 内容\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| 检查项 | 类别 | 状态 | 得分 | 说明 |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| PRD 内容 | 产物 | 未通过 | 40 | 2 个问题：缺少 ## Goal 章节；缺少 ## Scope 章节 |\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| 鉴权覆盖 | 契约 | 通过 | 100 | 契约中没有需要保护的写操作端点 |\n"), std::string::npos) << md;
    EXPECT_TRUE(md.ends_with("## 改进建议\n\n- 处理 `PRD 内容`：2 个问题：缺少 ## Goal 章节；缺少 ## Scope 章节\n")) << md;
  }
  {
    const ScopedLang lang{Lang::ZhTw};
    EXPECT_NE(render_quality_report_markdown(report).find("| PRD 內容 | 產物 |"), std::string::npos)
        << render_quality_report_markdown(report);
  }
  const ScopedLang lang{Lang::En};
  const std::string md = render_quality_report_markdown(report);
  EXPECT_NE(md.find("| Auth coverage | contract | passed | 100 | No protected mutation endpoints in contract |\n"),
            std::string::npos)
      << md;
}

}  // namespace
}  // namespace tolvar::agent::quality
