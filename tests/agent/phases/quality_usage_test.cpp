/*
 * Checks how usage log lines are read, grouped into runs and rendered as a report. Single fields
 * are pulled from a line first, then whole logs are summarized into runs split by gaps in time,
 * and the rendered text is compared exactly. Damaged lines matter throughout, because they still
 * count as calls.
 */
#include "agent/phases/usage_report.hpp"

#include <gtest/gtest.h>

#include "agent/state/usage_log.hpp"
#include "core/json/writer.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(UsageFields, NumberAndText) {
  const std::string line = R"({"backend":"codex","phase":"docs","tokens":1234 , "ts":1700000000})";
  EXPECT_EQ(usage_number_field(line, "tokens"), 1234u);
  EXPECT_EQ(usage_number_field(line, "ts"), 1700000000u);
  EXPECT_EQ(usage_text_field(line, "phase"), "docs");
  // A quoted, negative or fractional value gives no number at all instead of a partly read one
  // such as 1 for 1.5. A leading plus is accepted.
  EXPECT_EQ(usage_number_field(R"({"tokens":"12"})", "tokens"), std::nullopt);
  EXPECT_EQ(usage_number_field(R"({"tokens":-1})", "tokens"), std::nullopt);
  EXPECT_EQ(usage_number_field(R"({"tokens":1.5})", "tokens"), std::nullopt);
  EXPECT_EQ(usage_number_field(R"({"tokens":+7})", "tokens"), 7u);
  // Text ends at the first quote, escaped or not, so the value is the letter a and one backslash.
  EXPECT_EQ(usage_text_field(R"({"phase":"a\"b"})", "phase"), "a\\");
  // Without a closing quote the rest of the line is the value.
  EXPECT_EQ(usage_text_field(R"({"phase":"open)", "phase"), "open");
  // A blank line is no record, but text that is not JSON still gives one with zero tokens and an
  // empty phase.
  EXPECT_FALSE(parse_usage_line("   "));
  const auto defaults = parse_usage_line("garbage");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->tokens, 0u);
  EXPECT_EQ(defaults->phase, "");
}

TEST(UsageSummary, RunsPhasesAndBackends) {
  TempDir dir;
  const auto log = dir.path() / "usage.jsonl";
  // The lines are out of time order on purpose. Sorted, the times are 1000, three at 2000, 4000
  // and 5800. The gap of 2000 before 4000 is more than 1800 and starts the second run.
  write_file(log,
             "{\"backend\":\"codex\",\"phase\":\"quality\",\"tokens\":10,\"ts\":4000}\n"
             "{\"backend\":\"claude-code\",\"phase\":\"docs\",\"tokens\":5,\"ts\":1000}\r\n"
             "\n"
             "{\"backend\":\"\",\"phase\":\"review\",\"tokens\":\"x\",\"ts\":2000}\n"
             "{\"backend\":\"codex\",\"phase\":\"\",\"tokens\":1,\"ts\":2000}\n"
             "{\"backend\":\"codex\",\"phase\":\"quality\",\"tokens\":2,\"ts\":2000}\n"
             "{\"backend\":\"codex\",\"phase\":\"docs\",\"tokens\":3,\"ts\":5800}\n");
  const auto summary = summarize_token_usage(log);
  ASSERT_EQ(summary.runs.size(), 2u);
  const auto& first = summary.runs[0];
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(first.calls, 4u);
  // The first run adds 5 + 0 + 1 + 2. The record whose tokens are the text "x" adds nothing but is
  // still one of the four calls.
  EXPECT_EQ(first.tokens, 8u);
  std::vector<std::string> names;
  for (const auto& p : first.phases) names.push_back(p.phase);
  // An empty phase keeps an entry of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "quality", "", "review"}));
  // The empty backend name is left out, and codex is listed once although two records of this run
  // name it.
  EXPECT_EQ(first.backends, (std::vector<std::string>{"claude-code", "codex"}));
  EXPECT_EQ(summary.runs[1].calls, 2u);  // 4000 and 5800 (gap 1800 is not more than 1800)
  EXPECT_EQ(summary.total_calls, 6u);
  EXPECT_EQ(summary.total_tokens, 21u);
  EXPECT_EQ(summary.backends, (std::vector<std::string>{"claude-code", "codex"}));
}

// A build's line of prompt bytes, written as the program writes it, adds to
// its run's bytes and is neither a call nor a phase; a run of one build with
// no token records is still a run.
TEST(UsageSummary, BuildLinesCarryPromptBytesAndAreNoCalls) {
  TempDir dir;
  const auto log = dir.path() / "usage.jsonl";
  // Going through the real record type and writer makes this test follow any change in the stored
  // format.
  const auto build_line = [](std::uint64_t total, std::uint64_t ts) {
    state::BuildUsageRecord record;
    record.backend = "codex";
    record.prompt_bytes = total;
    record.turn_bytes = total;
    record.ts = ts;
    return json::write_compact(record) + "\n";
  };
  // Times 1000, 1100 and 1200 lie close together and form one run with 700 + 50 prompt bytes. The
  // build at 9000 comes 7800 later and so opens a second run.
  write_file(log, "{\"backend\":\"codex\",\"phase\":\"docs\",\"tokens\":5,\"ts\":1000}\n" + build_line(700, 1100) +
                      build_line(50, 1200) + build_line(9000, 9000));
  const auto summary = summarize_token_usage(log);
  ASSERT_EQ(summary.runs.size(), 2u);
  EXPECT_EQ(summary.runs[0].calls, 1u);
  EXPECT_EQ(summary.runs[0].prompt_bytes, 750u);
  ASSERT_EQ(summary.runs[0].phases.size(), 1u);
  EXPECT_EQ(summary.runs[0].phases[0].phase, "docs");
  EXPECT_EQ(summary.runs[1].calls, 0u);
  EXPECT_EQ(summary.runs[1].prompt_bytes, 9000u);
  EXPECT_EQ(summary.total_calls, 1u);
  // The report leaves build lines out: one call is counted, and prompt bytes are not shown.
  EXPECT_EQ(render_token_usage(log), "使用统计（共 1 次宿主调用）：\n  docs: 1 次\n总 token 用量：~5");
}

TEST(UsageSummary, MissingOrEmptyLog) {
  TempDir dir;
  EXPECT_TRUE(summarize_token_usage(dir.path() / "none.jsonl").runs.empty());
  // A missing log gives the hint that nothing has been recorded yet, whereas an existing empty log
  // gives the heading with zero calls and no total line.
  EXPECT_EQ(render_token_usage(dir.path() / "none.jsonl"), "还没有使用记录。跑一次需求（run）后会自动统计。");
  write_file(dir.path() / "empty.jsonl", "");
  EXPECT_EQ(summarize_token_usage(dir.path() / "empty.jsonl").total_calls, 0u);
  EXPECT_EQ(render_token_usage(dir.path() / "empty.jsonl"), "使用统计（共 0 次宿主调用）：\n");
}

TEST(UsageReport, PhasesInByteOrderAndTotal) {
  TempDir dir;
  const auto log = dir.path() / "usage.jsonl";
  write_file(log,
             "{\"phase\":\"docs\",\"tokens\":100}\n{\"phase\":\"backend\",\"tokens\":20}\n"
             "{\"phase\":\"docs\"}\nnot a record\n");
  // The unreadable line has no phase, so it raises the heading's count to 4 without getting a row.
  // A record without tokens adds 0, hence 100 + 20 = 120.
  EXPECT_EQ(render_token_usage(log), "使用统计（共 4 次宿主调用）：\n  backend: 1 次\n  docs: 2 次\n总 token 用量：~120");
}

}  // namespace
}  // namespace tolvar::agent::phases
