// The quality gate's report frame and the readers its callers use on the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/quality/gate_details.hpp"
#include "agent/quality/quality_gate.hpp"
#include "core/json/writer.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::quality {
namespace {

// Builds quality reports from hand-made checks and tests what is made of them: the totals and
// verdict, the JSON file, the verdict and findings read back from it, the Markdown page and the
// translated names and details. This helper supplies the checks, with weight 1 and a short detail
// text unless a test needs others. Several tests write a report and scan that same text, so writer
// and readers are held to one format. Tests on shown text set the language first, because stored
// and displayed wording can differ.
QualityCheck check(std::string name, std::string category, std::string_view status, std::int32_t score,
                   std::string details = "d", float weight = 1.0F) {
  return QualityCheck{std::move(name), std::move(category), "", parse_check_status(status).value(), score, weight, std::move(details)};
}

// The plain total is (100 + 100 + 99) / 3 = 99.67, cut to 99. The n/a check D counts neither in
// the sum nor in the divisor; with it the total would fall to 74.
TEST(BackendQualityGate, TotalsTruncateAndCountOnlyApplicableChecks) {
  const auto report = build_quality_report(
      {check("A", "quality", "passed", 100, "d", 1.0F), check("B", "quality", "passed", 100, "d", 3.0F),
       check("C", "quality", "warning", 99, "d", 1.0F), check("D", "quality", "n/a", 0, "d", 2.0F)},
      90, "shop");
  EXPECT_EQ(report.total_score, 99);
  // Scores times weights, over the weights of the checks that count: 1 + 3 + 1. D's weight of 2
  // stays out.
  EXPECT_FLOAT_EQ(report.weighted_score, (100.0F + 300.0F + 99.0F) / 5.0F);
  EXPECT_TRUE(report.passed);
  EXPECT_EQ(report.summary.executive_summary, "Quality gate PASSED with score 99/100.");
  // Checks that passed or did not apply ask for no action, so the warning alone yields advice.
  ASSERT_EQ(report.recommendations.size(), 1u);
  EXPECT_EQ(report.recommendations[0], "Address `C`: d");
  EXPECT_EQ(report.summary.summary_context.at("slug"), "shop");
}

// The scores average (95 + 99 + 100) / 3 = 98 and the threshold is 0, so the score alone would
// pass. The critical failures decide instead.
TEST(BackendQualityGate, CriticalFailureBlocksWhateverTheScore) {
  const auto report = build_quality_report(
      {check("PRD content", "artifact", "failed", 95), check("Build & test results", "evidence", "failed", 99),
       check("Other", "quality", "failed", 100)},
      0, "s");
  EXPECT_FALSE(report.passed);
  // Listed in the order of the checks. The failed check named Other is not among them: a failed
  // status does not make a check critical.
  EXPECT_EQ(report.critical_failures, (std::vector<std::string>{"PRD content", "Build & test results"}));
  EXPECT_EQ(report.summary.executive_summary,
            "Quality gate FAILED with score 98/100 against a threshold of 0/100; 2 critical issue(s).");
}

// A score of 0 meets a threshold of 0, so the rule needs its own case: without one applicable
// check there is no pass. The n/a check's 100 must not leak into the total either.
TEST(BackendQualityGate, NothingCountedNeverPassesEvenAtThresholdZero) {
  for (auto checks : {std::vector<QualityCheck>{}, std::vector<QualityCheck>{check("X", "quality", "n/a", 100)}}) {
    const auto report = build_quality_report(checks, 0, "s");
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(report.total_score, 0);
    EXPECT_EQ(report.summary.executive_summary,
              "Quality gate FAILED with score 0/100 against a threshold of 0/100; 0 critical issue(s).");
  }
}

// A skip entry matches the name as written or its lower-case form with underscores. Lower case
// with spaces is neither, so the last call keeps both checks.
TEST(BackendQualityGate, SkipChecksMatchExactOrUnderscoredName) {
  const std::vector<QualityCheck> checks{check("Dark mode support", "quality", "failed", 0),
                                         check("Auth coverage", "contract", "failed", 0)};
  EXPECT_EQ(drop_skipped_checks(checks, {"dark_mode_support"}).size(), 1u);
  EXPECT_EQ(drop_skipped_checks(checks, {"Auth coverage"}).front().name, "Dark mode support");
  EXPECT_EQ(drop_skipped_checks(checks, {"dark mode support"}).size(), 2u);
}

// Scans the writer's real output, so a change to the report's field names or layout shows up here.
TEST(BackendQualityGate, ScanReadsWhatTheWriterWrites) {
  const auto passing = build_quality_report({check("A", "quality", "passed", 92)}, 90, "s");
  const auto scan = scan_quality_gate_json(json::write_pretty(passing));
  EXPECT_EQ(scan.score, "92");
  EXPECT_TRUE(scan.passed);

  // The check itself passed; the report fails because 40 is under the threshold of 90.
  const auto failing = build_quality_report({check("A", "quality", "passed", 40)}, 90, "s");
  const auto failed_scan = scan_quality_gate_json(json::write_pretty(failing));
  EXPECT_EQ(failed_scan.score, "40");
  EXPECT_FALSE(failed_scan.passed);
}

// A verdict needs a complete JSON object with the fields at its top level. Whatever is missing
// falls back to the cautious value: a question mark for the score, false for passed.
TEST(BackendQualityGate, ScanCases) {
  struct Case {
    std::string text;
    std::string score;
    bool passed;
  };
  // Spacing and field order do not matter. A score stored as text is not taken as a number, and a
  // score of 95 without its own passed field is still no pass.
  const std::vector<Case> cases{
      {R"({"passed":true,"total_score":7})", "7", true},
      {R"({"total_score" :  81, "passed"  :  false})", "81", false},
      {R"({"passed":false})", "?", false},
      {R"({"checks":[{"status":"passed"}],"total_score":"x"})", "?", false},
      {"", "?", false},
      // Only the report's own fields count: a nested "passed" or "total_score" is no verdict.
      {R"({"checks":[{"name":"a","passed":true,"total_score":99}],"passed":false,"total_score":41})", "41", false},
      {R"({"summary":{"passed":true},"total_score":95})", "95", false},
      // A torn file is no verdict, however it begins.
      {R"({"passed": true, "total_score": 95, "checks": [)", "?", false},
      {R"(["passed", true])", "?", false},
  };
  for (const auto& c : cases) {
    const auto scan = scan_quality_gate_json(c.text);
    EXPECT_EQ(scan.score, c.score) << c.text;
    EXPECT_EQ(scan.passed, c.passed) << c.text;
  }
  // The threshold a report was held to comes back with it.
  const auto scan = scan_quality_gate_json(json::write_pretty(build_quality_report({check("A", "quality", "passed", 93)}, 95, "s")));
  // A score of 93 would pass at 90 but fails at the 95 this report was held to, so a reader has to
  // use the stored threshold.
  EXPECT_EQ(scan.score, "93");
  EXPECT_FALSE(scan.passed);
  EXPECT_EQ(scan.threshold, 95U);
}

TEST(BackendQualityGate, TopFindingsListWhatFailedOnceAndNeverWhatWasSetAside) {
  // Findings are translated for the reader, so the expected English needs this setting.
  test_support::ScopedLang en{i18n::Lang::En};
  // A failed check outranks any warning whatever their scores, a critical
  // one comes first and is named once (with its details), and a check set
  // aside as n/a is no failure at all.
  const auto report = build_quality_report(
      {check("Research content", "artifact", "failed", 10, "missing"), check("W", "quality", "warning", 30, "  "),
       check("F", "quality", "failed", 70, "bad"), check("N", "quality", "n/a", 0, "N/A — not this lane"),
       check("G", "quality", "failed", 20, "worse"), check("OK", "quality", "passed", 0, "fine"),
       check("H", "quality", "warning", 90, "late"), check("I", "quality", "warning", 95, "too late")},
      90, "s");
  const auto findings = top_quality_findings(json::write_pretty(report));
  // After the critical failure come the other failures by rising score, G at 20 before F at 70,
  // then the warnings, W at 30 before H at 90. The list ends at five, which leaves out I. W has
  // blank details, so its status is shown in their place, and OK stays out in spite of its score
  // of 0.
  EXPECT_EQ(findings, (std::vector<std::string>{"Research content: missing", "G: worse", "F: bad", "W (warning)",
                                                "H: late"}));
  // Text that is not JSON gives an empty list, not an exception.
  EXPECT_TRUE(top_quality_findings("not json").empty());
}

TEST(BackendQualityGate, MarkdownShowsTablesAndSections) {
  const test_support::ScopedLang en{i18n::Lang::En};
  const auto report = build_quality_report({check("PRD content", "artifact", "failed", 0, "a | b")}, 90, "s");
  const std::string md = render_quality_report_markdown(report);
  // The title carries the verdict, and the weighted score keeps one decimal.
  EXPECT_TRUE(md.starts_with("# Quality gate — FAILED\n\nTotal score: **0 / 100** (weighted 0.0)\n\n"));
  EXPECT_NE(md.find("## Critical failures\n\n- PRD content\n"), std::string::npos);
  EXPECT_NE(md.find("| PRD content | artifact | failed | 0 | a | b |\n"), std::string::npos);
  // The recommendations close the page, with nothing after the last entry's line feed.
  EXPECT_TRUE(md.ends_with("## Recommendations\n\n- Address `PRD content`: a | b\n"));
}

// A report keeps its details in the language it was written in (earlier
// versions wrote Simplified Chinese whatever the language); the reader sees
// a catalog text in their own language, any other text as stored.
TEST(BackendQualityGate, StoredCatalogDetailsAreShownInTheReadersLanguage) {
  // Fetched by explicit language and copied, so the texts do not depend on the language set later.
  const std::string stored_cn = std::string(i18n::t_in(i18n::Lang::ZhCn, "quality.no_real_source"));
  const std::string stored_en = std::string(i18n::t_in(i18n::Lang::En, "quality.no_real_source"));
  const std::string short_tw = std::string(i18n::t_in(i18n::Lang::ZhTw, "quality.no_real_source_short"));
  test_support::ScopedLang en{i18n::Lang::En};
  EXPECT_EQ(shown_gate_detail(stored_cn), stored_en);
  // Surrounding white space does not prevent a match, and it is not carried over into the result.
  EXPECT_EQ(shown_gate_detail(" " + stored_cn + "\n"), stored_en);
  // The stored text may be in any catalog language, and the short wording maps to the short entry
  // rather than the long one.
  EXPECT_EQ(shown_gate_detail(short_tw), i18n::t_in(i18n::Lang::En, "quality.no_real_source_short"));
  EXPECT_EQ(shown_gate_detail("3 of 4 steps passed"), "3 of 4 steps passed");
  // The whole text has to match. A catalog sentence with something added is returned as stored,
  // not translated in part.
  EXPECT_EQ(shown_gate_detail(stored_cn + " (and more)"), stored_cn + " (and more)");

  const auto report = build_quality_report({check("Real source", "evidence", "failed", 0, stored_cn)}, 90, "s");
  EXPECT_EQ(top_quality_findings(json::write_pretty(report)), (std::vector<std::string>{"Real source: " + stored_en}));
  // Takes over from the English setting above for the rest of the test.
  test_support::ScopedLang tw{i18n::Lang::ZhTw};
  EXPECT_EQ(shown_gate_detail(stored_en), i18n::t_in(i18n::Lang::ZhTw, "quality.no_real_source"));
}

// The report keeps the gate's English check names (readers and lessons match
// them); the user reads a name the gate gives in their language.
TEST(BackendQualityGate, CheckNamesAreShownInTheReadersLanguage) {
  struct Case {
    i18n::Lang lang;
    std::string stored;
    std::string shown;
  };
  // The arrow's bytes are split from the next word because a hex escape takes in every hex digit
  // that follows, and the A of Architecture is one. A name the catalog does not know is shown as
  // stored.
  const std::vector<Case> cases = {
      {i18n::Lang::ZhCn, "Real source code present", "已有真实源码"},
      {i18n::Lang::ZhTw, "Build & test results", "建置與測試結果"},
      {i18n::Lang::ZhCn, "PRD\xE2\x86\x94" "Architecture alignment", "PRD↔架构对齐"},
      {i18n::Lang::En, "Pre-PR security scan", "Pre-PR security scan"},
      {i18n::Lang::ZhCn, "A check of a newer gate", "A check of a newer gate"},
  };
  for (const Case& c : cases) {
    test_support::ScopedLang lang{c.lang};
    EXPECT_EQ(shown_check_name(c.stored), c.shown) << c.stored;
  }
  // The findings a blocked gate lists are read the same way.
  const auto report = build_quality_report({check("Real source code present", "artifact", "failed", 0, "none")}, 90, "s");
  test_support::ScopedLang tw{i18n::Lang::ZhTw};
  // Only the name is translated here; the detail is no catalog text and stays as it was written.
  EXPECT_EQ(top_quality_findings(json::write_pretty(report)),
            (std::vector<std::string>{"已有真實原始碼：none"}));
}

}  // namespace
}  // namespace tolvar::agent::quality
