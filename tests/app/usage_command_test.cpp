/*
 * Feeds small usage logs through the summary and pins the printed report to the last character.
 * The log goes through a real temporary file, so reading, grouping into runs and formatting are
 * tested together.
 */
#include "app/commands/usage.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

// The directory lives until the return, so the summary can still read the file while the report is
// printed.
std::string report_of(const std::string& log_text) {
  test_support::TempDir dir;
  test_support::write_file(dir.path() / "usage.jsonl", log_text);
  std::ostringstream out;
  print_usage_report(out, i18n::Lang::En, agent::phases::summarize_token_usage(dir.path() / "usage.jsonl"));
  return out.str();
}

TEST(UsageCommand, NoRecordsPrintsOnlyTheEmptyNote) {
  EXPECT_EQ(report_of(""),
            "No usage records yet. After a `run`, per-phase token usage is tracked automatically.\n"
            "(Tolvar drives your own base CLI subscription — it never bills you.)\n");
}

TEST(UsageCommand, RunsApartByMoreThanHalfAnHourArePrintedAsBlocksWithTotalsAndTheEstimate) {
  // The gap from 1100 to 2901 is 1801 seconds, one more than half an hour, so a second run starts
  // there. Phases are not printed in log order: research comes before docs. A run without a
  // backend shows "offline". The estimate fits 3 dollars per million tokens: 1.234567 × 3 ≈ 3.70.
  const std::string log =
      "{\"ts\":1000,\"phase\":\"docs\",\"backend\":\"codex\",\"tokens\":1000000}\n"
      "{\"ts\":1100,\"phase\":\"research\",\"backend\":\"codex\",\"tokens\":200000}\n"
      "{\"ts\":2901,\"phase\":\"zeta\",\"tokens\":30000}\n"
      "{\"ts\":2902,\"phase\":\"frontend\",\"tokens\":4567}\n";
  EXPECT_EQ(report_of(log),
            "Usage statistics — 4 worker calls across 2 run(s)\n"
            "\n"
            "Run #1 · base: codex\n"
            "    research: 1 call(s) · 200000 tokens\n"
            "    docs: 1 call(s) · 1000000 tokens\n"
            "  run total: 2 call(s) · 1200000 tokens\n"
            "\n"
            "Run #2 · base: offline\n"
            "    frontend: 1 call(s) · 4567 tokens\n"
            "    zeta: 1 call(s) · 30000 tokens\n"
            "  run total: 2 call(s) · 34567 tokens\n"
            "\n"
            "Grand total: 1234567 tokens\n"
            "Rough cost estimate: ~$3.70 (reference only — blended flat rate, not an invoice)\n"
            "Note: tokens are the combined input+output reported by the base; the split is not separately "
            "recorded.\n");
}

}  // namespace
}  // namespace tolvar::app::commands
