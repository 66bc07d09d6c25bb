/*
 * Checks how environment variables become time budgets, a retry delay, token limits and a
 * strict-coverage flag. Most tests walk a table: each row sets its variables through ScopedEnv for
 * one loop pass, calls the reader, and compares the result with the parsed value or with that
 * reader's own default. This works only because the readers look at the environment on each call,
 * which the last test pins down.
 */
#include "agent/phases/budgets.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

using testing::ScopedEnv;
using state::Phase;

// `read` is a callable so that the reader runs after the row's variable is set, not while the
// table is being built. A `value` of nullopt stands for an unset variable, which is distinct from
// an empty one.
struct KnobCase {
  const char* variable;
  std::optional<std::string> value;
  std::function<std::uint64_t()> read;
  std::uint64_t expected;
};

TEST(Budgets, NumericKnobs) {
  // Twenty-one digits cannot fit in 64 bits, whose largest value has twenty, so the reader must
  // fall back and not wrap.
  const std::string twenty_one_digits = "123456789012345678901";
  // Neither byte can occur in valid UTF-8, so these rows cover a value that is not text at all.
  const std::string invalid_utf8 = "\xff\xfe";
  // The readers do not share one parser. The budgets trim whitespace (" 600 " gives 600), but
  // retry_base_ms refuses it (" 500" gives 2000) while still taking "+500". The same run variable
  // also has two defaults: 3600 through run_budget_secs and 1800 through run_budget.
  const std::vector<KnobCase> cases{
      {"TOLVAR_PHASE_BUDGET_SECS", " 600 ", phase_budget_secs, 600},
      {"TOLVAR_PHASE_BUDGET_SECS", "0", phase_budget_secs, 900},
      {"TOLVAR_PHASE_BUDGET_SECS", "-5", phase_budget_secs, 900},
      {"TOLVAR_PHASE_BUDGET_SECS", "10m", phase_budget_secs, 900},
      {"TOLVAR_PHASE_BUDGET_SECS", "", phase_budget_secs, 900},
      {"TOLVAR_PHASE_BUDGET_SECS", std::nullopt, phase_budget_secs, 900},
      {"TOLVAR_PHASE_BUDGET_SECS", invalid_utf8, phase_budget_secs, 900},
      {"TOLVAR_RETRY_BASE_MS", " 500", retry_base_ms, 2000},
      {"TOLVAR_RETRY_BASE_MS", "+500", retry_base_ms, 500},
      {"TOLVAR_RETRY_BASE_MS", "500 ", retry_base_ms, 2000},
      {"TOLVAR_RETRY_BASE_MS", std::nullopt, retry_base_ms, 2000},
      {"TOLVAR_RUN_BUDGET_SECS", twenty_one_digits, run_budget_secs, 3600},
      {"TOLVAR_RUN_BUDGET_SECS", "\t1800\n", run_budget_secs, 1800},
      {"TOLVAR_RUN_BUDGET_SECS", "+", run_budget_secs, 3600},
      {"TOLVAR_RUN_BUDGET_SECS", " +90 ", run_budget, 90},
      {"TOLVAR_RUN_BUDGET_SECS", "0", run_budget, 1800},
      {"TOLVAR_RUN_BUDGET_SECS", "-5", run_budget, 1800},
      {"TOLVAR_RUN_BUDGET_SECS", std::nullopt, run_budget, 1800},
      {"TOLVAR_ADVISORY_TIMEOUT_SECS", " 30", advisory_timeout_secs, 30},
      {"TOLVAR_ADVISORY_TIMEOUT_SECS", "0", advisory_timeout_secs, 120},
      {"TOLVAR_ADVISORY_TIMEOUT_SECS", invalid_utf8, advisory_timeout_secs, 120},
  };
  for (const auto& c : cases) {
    ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << c.value.value_or("<unset>");
  }
}

TEST(Budgets, DocsBudgetFallsBackToThePhaseBudgetThenItsOwnDefault) {
  struct Case {
    std::optional<std::string> docs, phase;
    std::uint64_t expected;
  };
  // An unusable value counts as unset at either step: "x" with " 700 " gives 700, and "0" with "0"
  // gives 480. The last resort is 480, not the 900 that phase_budget_secs itself falls back to.
  const std::vector<Case> cases{{std::nullopt, "1200", 1200}, {std::nullopt, std::nullopt, 480},
                                {"0", "0", 480},              {"300", "1200", 300},
                                {"x", " 700 ", 700},          {std::nullopt, "-1", 480}};
  for (const auto& c : cases) {
    ScopedEnv docs("TOLVAR_DOCS_BUDGET_SECS", c.docs);
    ScopedEnv phase("TOLVAR_PHASE_BUDGET_SECS", c.phase);
    EXPECT_EQ(docs_budget_secs(), c.expected) << c.docs.value_or("<unset>") << " / " << c.phase.value_or("<unset>");
  }
}

TEST(Budgets, MaxTokens) {
  struct Case {
    std::optional<std::string> value;
    Phase phase;
    std::uint32_t expected;
  };
  // The default depends on the phase, but a valid value overrides it for each phase tried.
  // 4294967296 is one more than 32 bits hold and yields the default instead of wrapping to 0,
  // while 4294967295 is accepted. A leading space is refused.
  const std::vector<Case> cases{
      {std::nullopt, Phase::Backend, 8192}, {std::nullopt, Phase::Research, 4096}, {"4294967296", Phase::Backend, 8192},
      {"4294967296", Phase::Docs, 4096},    {"16000", Phase::Research, 16000},     {"16000", Phase::Backend, 16000},
      {" 16000", Phase::Spec, 4096},        {"0", Phase::Backend, 8192},           {"4294967295", Phase::Spec, 4294967295u},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TOLVAR_MAX_TOKENS", c.value);
    EXPECT_EQ(max_tokens_override(c.phase), c.expected) << c.value.value_or("<unset>");
  }
}

TEST(Budgets, StrictCoverageOnlyForExactlyOne) {
  // The text is compared as it stands, with no trimming or number parsing, so even "01" and "1 "
  // leave the flag off.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases{
      {"1", true}, {std::nullopt, false}, {"true", false}, {"yes", false}, {"01", false}, {" 1", false}, {"1 ", false}};
  for (const auto& [value, expected] : cases) {
    ScopedEnv env("TOLVAR_STRICT_COVERAGE", value);
    EXPECT_EQ(strict_coverage_enabled(), expected) << value.value_or("<unset>");
  }
}

TEST(Budgets, ChangesTakeEffectAtTheNextRead) {
  ScopedEnv env("TOLVAR_PHASE_BUDGET_SECS", "100");
  EXPECT_EQ(phase_budget_secs(), 100u);
  ::setenv("TOLVAR_PHASE_BUDGET_SECS", "200", 1);
  // A reader that kept its first result would still answer 100 here.
  EXPECT_EQ(phase_budget_secs(), 200u);
}

}  // namespace
}  // namespace tolvar::agent::phases
