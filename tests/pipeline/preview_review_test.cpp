// The advisory reviews before the preview gate: the tech lead's block, the
// designer's verdict reading, and the role team's advice.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/pipeline/frontend_phase.hpp"
#include "agent/pipeline/preview_review.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

using test_support::read_file;
using test_support::TempDir;

// The expected text is spelled out here in full, so a change of wording, spacing or punctuation
// fails the tests. The head ends in a newline, but neither closing line does, so a block ends
// without one.
constexpr std::string_view kPreviewHead = "[preview] 智能评审（共享底座的脑子，确认前先看一眼）：\n";
constexpr std::string_view kPreviewReady = "  · 评估：前端扎实，可 c 确认进入后端（仍可输入修改重做前端）。";
constexpr std::string_view kPreviewNotReady = "  · 评估：建议先描述要改的地方重做前端，再确认。";

// Collects the text of Log events and drops other kinds. The sink captures copies of both shared
// pointers, so it can outlive the recorder and still writes to the vector the test reads. The lock
// lets events arrive from several threads.
struct ReviewRecorder {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  events::EventSink sink() const {
    return events::EventSink([mutex = mutex, lines = lines](events::EngineEvent event) {
      if (const auto* log = std::get_if<events::Log>(&event)) {
        std::lock_guard lock(*mutex);
        lines->push_back(log->text);
      }
    });
  }
};

// Of the seven entries only a to e appear, and nothing tells the reader that f and g were left
// out. A risk of two spaces trims to nothing, so its whole line is omitted rather than printed
// empty.
TEST(PreviewReviewBlock, ShowsAtMostFiveWeakLinesAndNoBlankRisk) {
  team::DocsVerdict verdict;
  verdict.biggest_risk = "  ";
  verdict.missing = {"a", "b", "c", "d", "e", "f", "g"};
  verdict.ready = true;
  EXPECT_EQ(preview_review_block(verdict), std::string(kPreviewHead) +
                                               "  · 弱/缺：a\n  · 弱/缺：b\n  · 弱/缺：c\n  · 弱/缺：d\n  · 弱/缺：e\n" +
                                               std::string(kPreviewReady));
}

// Five blank entries stand before the two real ones. If the limit of five were applied before
// blanks are removed, neither real entry would appear. The flag ready keeps its default of false,
// which selects the closing line that suggests rework.
TEST(PreviewReviewBlock, BlankMissingEntriesAreSkippedAndDoNotCount) {
  team::DocsVerdict verdict;
  verdict.biggest_risk = " no auth on the API client ";
  verdict.missing = {" ", "", "", "", "", "  empty states  ", "x"};
  EXPECT_EQ(preview_review_block(verdict), std::string(kPreviewHead) + "  · 最大风险：no auth on the API client\n" +
                                               "  · 弱/缺：empty states\n  · 弱/缺：x\n" + std::string(kPreviewNotReady));
}

// No advice gives no block at all, not a lone heading. With twelve items the last two are cut
// without a remark.
TEST(PreviewTeamAdvice, BlockShowsTheFirstTenItems) {
  EXPECT_FALSE(team_advice_block({}).has_value());
  std::vector<std::string> advice;
  for (int i = 1; i <= 12; ++i) advice.push_back("[fe] item " + std::to_string(i));
  const auto block = team_advice_block(advice);
  ASSERT_TRUE(block.has_value());
  std::string expected = "[team] 预览门团队建议（advisory，确认前可据此描述修改重做前端）：\n";
  // The heading already ends in a newline, so the separator goes before items 2 to 10 only. The
  // std::string in the middle is needed because two plain literals cannot be joined with +.
  for (int i = 1; i <= 10; ++i) expected += (i > 1 ? "\n" : "") + std::string("  · [fe] item ") + std::to_string(i);
  EXPECT_EQ(*block, expected);
}

TEST(PreviewTeamAdvice, ScaleClassesWithATeamReview) {
  using team::TaskKind;
  // Both lists are written by hand, so a kind added to TaskKind is tested only once it is put into
  // one of them.
  for (auto kind : {TaskKind::Greenfield, TaskKind::FrontendOnly}) EXPECT_TRUE(scale_has_preview_team(kind));
  for (auto kind : {TaskKind::BackendOnly, TaskKind::DocsOnly, TaskKind::Bugfix, TaskKind::Refactor, TaskKind::Light})
    EXPECT_FALSE(scale_has_preview_team(kind));
}

// One call has three results, checked in turn: the advice it returns, the log lines it emits and
// the ledger rows it writes under the project root. The same five verdicts feed all three, but
// each result filters them differently.
TEST(PreviewTeamAdvice, VerdictsBecomeLedgerRowsLinesAndDistinctAdvice) {
  TempDir dir;
  ReviewRecorder recorder;
  AgentRunner runner;
  runner.project_root = dir.path();
  runner.events = recorder.sink();

  team::RoleVerdict designer;  // accepts but blocks: the blocking line, not the accepting one
  designer.role = "uiux-designer";
  designer.accepts = true;
  // After trimming, the first two items are equal, so three blocking items give two pieces of
  // advice. The log line and the ledger row still count three, because they use the list as it was
  // given.
  designer.blocking = {" tokens unused ", "tokens unused", "emoji icons"};
  team::RoleVerdict frontend;  // the same item from another seat is its own advice
  frontend.role = "frontend-engineer";
  frontend.blocking = {"tokens unused"};
  team::RoleVerdict accepting;
  accepting.role = "qa";
  accepting.accepts = true;
  accepting.advisory = {"gap finding reaches the ledger only"};
  team::RoleVerdict silent;  // neither accepts nor blocks: no line, still a row
  silent.role = "architect";
  team::RoleVerdict tiny;  // "[qa] " plus a blank item is not worth showing
  tiny.role = "qa";
  // The blank item yields no advice, yet it counts towards the two blocking items in the log line
  // and in the ledger row.
  tiny.blocking = {"  ", "ok"};

  const auto advice = collect_team_advice(runner, {designer, frontend, accepting, silent, tiny});
  EXPECT_EQ(advice, (std::vector<std::string>{"[uiux-designer] tokens unused", "[uiux-designer] emoji icons",
                                              "[frontend-engineer] tokens unused", "[qa] ok"}));
  // Five verdicts give four lines, as the architect gets none. A seat with blocking items gets the
  // blocking line even if it accepts, so the blocking list is what decides before the flag.
  EXPECT_EQ(*recorder.lines, (std::vector<std::string>{
                                 "[team] uiux-designer：提出 3 个阻塞项（建议在确认前补强）。",
                                 "[team] frontend-engineer：提出 1 个阻塞项（建议在确认前补强）。",
                                 "[team] qa：通过，无阻塞项。",
                                 "[team] qa：提出 2 个阻塞项（建议在确认前补强）。",
                             }));

  const std::string ledger = read_file(dir.path() / ".tolvar/team-ledger.jsonl");
  std::vector<nlohmann::json> rows;
  std::size_t start = 0;
  // Splits the ledger into one JSON value per line, with or without a final newline. When no
  // newline is left, end is npos: substr then takes the rest, and start must be set to the size by
  // hand, since npos + 1 wraps to 0 and the loop would start over.
  while (start < ledger.size()) {
    const std::size_t end = ledger.find('\n', start);
    rows.push_back(nlohmann::json::parse(ledger.substr(start, end - start)));
    start = end == std::string::npos ? ledger.size() : end + 1;
  }
  ASSERT_EQ(rows.size(), 5U);
  // The name qa stands twice because rows follow the verdicts one for one, in input order, and are
  // not merged by role.
  const std::vector<std::string> roles{"uiux-designer", "frontend-engineer", "qa", "architect", "qa"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["phase"], "preview");
    EXPECT_EQ(rows[i]["round"], 1);
    EXPECT_EQ(rows[i]["role"], roles[i]);
  }
  // Each row records the whole verdict as the seat gave it (the ledger counts its items).
  EXPECT_EQ(rows[0]["blocking"], 3);
  EXPECT_EQ(rows[2]["advisory"], 1);
  EXPECT_EQ(rows[3]["accepts"], false);
  EXPECT_EQ(rows[4]["blocking"], 2);
}

// An empty verdict means that the reply cannot be read, which differs from a verdict with no
// issues.
struct VerdictCase {
  std::string reply;
  std::optional<team::DesignVerdict> verdict;
};

class PreviewDesignVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(PreviewDesignVerdict, ReadsObjectOrArrayForm) {
  EXPECT_EQ(read_design_verdict_reply(GetParam().reply), GetParam().verdict);
}

// The reply may be bare JSON, sit between lines of prose or stand in a code fence. A missing grade
// reads as false, while an issues value of the wrong type voids the whole reply.
INSTANTIATE_TEST_SUITE_P(
    PreviewReview, PreviewDesignVerdict,
    ::testing::Values(
        VerdictCase{R"({"issues": ["Inter everywhere"], "commercial_grade": false})",
                    team::DesignVerdict{{"Inter everywhere"}, false}},
        VerdictCase{R"([["Inter everywhere", "indigo accent"], false])",
                    team::DesignVerdict{{"Inter everywhere", "indigo accent"}, false}},
        VerdictCase{"Here is my verdict:\n[[\"a ] in text\"], true]\nthanks", team::DesignVerdict{{"a ] in text"}, true}},
        VerdictCase{R"([["only issues"]])", team::DesignVerdict{{"only issues"}, false}},
        VerdictCase{"Sure!\n```json\n{\"commercial_grade\": true, \"issues\": [\"x\"]}\n```",
                    team::DesignVerdict{{"x"}, true}},
        VerdictCase{R"({"issues": ["a"]})", team::DesignVerdict{{"a"}, false}},
        VerdictCase{"no json at all", std::nullopt},
        VerdictCase{R"({"issues": "not a list", "commercial_grade": false})", std::nullopt}));

TEST(PreviewDesignVerdict, ArrayExtractionHonoursStringsAndNesting) {
  // Depth rises to 2 at the inner bracket. The brackets inside the string do not count, and its
  // escaped quote does not end it, so depth returns to 0 only after the 3. The later [4] is
  // ignored because the first complete array wins.
  EXPECT_EQ(extract_json_array(R"(x [1, [2, "]\"["], 3] y [4])"), R"([1, [2, "]\"["], 3])");
  EXPECT_FALSE(extract_json_array("[1, 2").has_value());
  EXPECT_FALSE(extract_json_array("none").has_value());
}

TEST(PreviewDesignVerdict, UsableIssuesAreTrimmedAndNonBlank) {
  EXPECT_EQ(usable_design_issues({" a ", "", " \t", "b"}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
