// The generate-and-review loop: structural issues and governance findings of
// the draft's code blocks, one fix turn per round, and what is kept.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::pipeline {
namespace {

using testing::contains;
using testing::RunnerFixture;
using testing::scripted;
using Rule = testing::ScriptedRuntime::Rule;

constexpr std::string_view kDocsFixNeedle = "Fix ONLY the listed issues";
// Has no code block, so governance finds nothing in it and the defects come from the check alone.
const std::string kDraft = "# Draft\n\nSome text.\n";
// A TypeScript block that a governance rule flags.
const std::string kRiskyDraft = "# Draft\n\n```ts\neval(userInput);\n```\n";

// The loop's own lines (the worker call's notices left out).
std::vector<std::string> loop_lines(const RunnerFixture& fixture) {
  // Keeps entries by prefix so that tests can compare the loop's complete output. A loop message
  // with a new prefix would not appear here until it is added to the condition.
  std::vector<std::string> out;
  for (const auto& line : fixture.log().lines()) {
    if (line.starts_with("[ok] ") || line.starts_with("[warn] docs review") || line.starts_with("[warn] Review round") ||
        line.starts_with("[governance] ") || line.starts_with("Fix attempt failed")) {
      out.push_back(line);
    }
  }
  return out;
}

// Numbered from 1; a count of 0 gives an empty list, the same as a check that passes.
std::vector<std::string> issues(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back("issue " + std::to_string(i));
  return out;
}

struct CountingCheck {
  // Shared, because the loop holds a copy of this object: calls made on that copy have to show up
  // in the one the test kept. It also lets the const call operator count.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::vector<std::string> result;
  std::vector<std::string> operator()(std::string_view) const {
    ++*calls;
    return result;
  }
};

ReviewLoop loop_with(std::uint64_t rounds, CountingCheck check) {
  // The phase given here is what the log lines name as "docs".
  return ReviewLoop{"Draft", state::Phase::Docs, rounds, check};
}

// The progress lines below are pinned in English.
class DocsReviewLoop : public ::testing::Test {
  test_support::ScopedLang lang_{i18n::Lang::En};
};

// The draft would fail both the check and the governance scan, so returning it unchanged shows
// that a limit of 0 skips the two, not that they passed.
TEST_F(DocsReviewLoop, RoundLimitZeroReturnsTheFirstReplyUnchecked) {
  RunnerFixture fixture(scripted({testing::reply_rule("", kRiskyDraft)}));
  CountingCheck check{.result = issues(3)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(0, check));
  EXPECT_EQ(result, kRiskyDraft);
  EXPECT_EQ(*check.calls, 0);
  EXPECT_TRUE(loop_lines(fixture).empty());
  EXPECT_EQ(fixture.runtime().requests().size(), 1U);
  // No governance scan ran, so no governance context was written.
  EXPECT_FALSE(std::filesystem::exists(fixture.root() / ".tolvar/governance-context.json"));
}

TEST_F(DocsReviewLoop, CleanDraftPassesNamingThePhase) {
  RunnerFixture fixture(scripted({testing::reply_rule("", kDraft)}));
  CountingCheck check;
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(1, check));
  EXPECT_EQ(result, kDraft);
  EXPECT_EQ(loop_lines(fixture), std::vector<std::string>{"[ok] docs review passed."});
  // The context file exists although nothing was flagged: it marks that a scan ran, which is why
  // the test for limit 0 looks for its absence.
  EXPECT_TRUE(std::filesystem::exists(fixture.root() / ".tolvar/governance-context.json"));
}

// The last permitted fix is taken as it comes: one round means one check, made on the draft, and
// none on the corrected text.
TEST_F(DocsReviewLoop, FixedDocumentIsReturnedWithoutASecondCheck) {
  const std::string fixed = "  # Fixed draft\n\nshorter\n\n";
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kDocsFixNeedle), fixed), testing::reply_rule("", kDraft)}));
  CountingCheck check{.result = issues(2)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(1, check));
  EXPECT_EQ(result, fixed);  // untrimmed, although much shorter
  EXPECT_EQ(*check.calls, 1);
  EXPECT_EQ(loop_lines(fixture),
            std::vector<std::string>{"[warn] Review round 1: 2 defect(s). Fixing...\n- issue 1\n- issue 2"});
  const auto requests = fixture.runtime().requests();
  ASSERT_EQ(requests.size(), 2U);
  // The defects travel in the system prompt and the document alone is the user text, unchanged.
  EXPECT_EQ(requests[1].system.value_or(""),
            "The document below has quality defects. Fix ONLY the listed issues. Output the COMPLETE corrected "
            "document.\n\nDefects:\n- issue 1\n- issue 2");
  EXPECT_EQ(testing::user_text(requests[1]), kDraft);
}

// White space only is treated like a failed call. Three rounds are allowed, yet the loop ends at
// the first failed fix, since another round would meet the same document and the same issues.
TEST_F(DocsReviewLoop, BlankOrFailedFixKeepsThePreviousVersion) {
  for (const Rule& fix : {testing::reply_rule(std::string(kDocsFixNeedle), " \n\t\n"),
                          testing::error_rule(std::string(kDocsFixNeedle), "bad request")}) {
    RunnerFixture fixture(scripted({fix, testing::reply_rule("", kDraft)}));
    CountingCheck check{.result = issues(1)};
    const auto result =
        generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(3, check));
    EXPECT_EQ(result, kDraft);
    EXPECT_EQ(*check.calls, 1);  // no further round after a failed fix
    const auto lines = loop_lines(fixture);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Fix attempt failed — keeping previous version.");
  }
}

// Eleven structural issues are too many for a rewrite: the draft is returned and no fix request is
// sent, so the draft's own request is the only one.
TEST_F(DocsReviewLoop, ElevenIssuesWithoutGovernanceFindingKeepTheDocument) {
  RunnerFixture fixture(scripted({testing::reply_rule("", kDraft)}));
  CountingCheck check{.result = issues(11)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(1, check));
  EXPECT_EQ(result, kDraft);
  EXPECT_EQ(loop_lines(fixture),
            std::vector<std::string>{"[warn] docs review: 11 issues — too many to auto-fix, keeping current version."});
  EXPECT_EQ(fixture.runtime().requests().size(), 1U);
}

// The size limit does not hold back governance findings. The eleven structural issues are left
// alone and the fix turn carries one defect, the finding.
TEST_F(DocsReviewLoop, ElevenIssuesWithAGovernanceFindingFixOnlyTheFinding) {
  const std::string fixed = "# Draft\n\nno code any more\n";
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kDocsFixNeedle), fixed), testing::reply_rule("", kRiskyDraft)}));
  CountingCheck check{.result = issues(11)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(1, check));
  EXPECT_EQ(result, fixed);

  const auto lines = loop_lines(fixture);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "[governance] Governance flagged 1 issue(s) in docs output — feeding back for fix.");
  EXPECT_EQ(lines[1],
            "[warn] docs review: 11 structural issues kept (too many to safely rewrite), but fixing 1 governance "
            "violation(s) regardless.");
  // Only the start of the rule's identifier is compared, so the test does not depend on which rule
  // matched.
  EXPECT_TRUE(lines[2].starts_with("[warn] Review round 1: 1 defect(s). Fixing...\n- Governance QK-")) << lines[2];

  const auto requests = fixture.runtime().requests();
  ASSERT_EQ(requests.size(), 2U);
  const std::string system = requests[1].system.value_or("");
  EXPECT_TRUE(contains(system, "violation in ```ts block: ")) << system;
  // As a substring this also rules out issues 10 and 11.
  EXPECT_FALSE(contains(system, "issue 1"));
}

// The draft and both fixes carry the flagged block, so governance finds it in each round but
// announces it once. The second round counts 2 defects, one from the check and one from
// governance.
TEST_F(DocsReviewLoop, GovernanceLineOnlyInTheFirstRound) {
  // Every fix still carries the flagged block; two rounds run.
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kDocsFixNeedle), kRiskyDraft + "\nmore\n"), testing::reply_rule("", kRiskyDraft)}));
  CountingCheck check{.result = issues(1)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(2, check));
  EXPECT_EQ(result, kRiskyDraft + "\nmore\n");
  // One check per round: first on the draft, then on the first fix. The second fix is returned
  // unchecked.
  EXPECT_EQ(*check.calls, 2);
  EXPECT_EQ(fixture.log().lines_starting("[governance] ").size(), 1U);
  EXPECT_EQ(fixture.log().lines_starting("[warn] Review round 2: 2 defect(s).").size(), 1U);
}

// The error rule fits any request, so the first turn yields nothing. The loop returns `nullopt` at
// once, without a check and without a message about a failed fix, as there is no earlier version
// to keep.
TEST_F(DocsReviewLoop, NothingFromTheFirstTurnMeansNoDocumentAndNoReview) {
  RunnerFixture fixture(scripted({testing::error_rule("", "bad request")}));
  CountingCheck check{.result = issues(1)};
  const auto result = generate_with_review(fixture.runner(), fixture.runtime(), {"system", "user"}, loop_with(1, check));
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(*check.calls, 0);
  EXPECT_TRUE(loop_lines(fixture).empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
