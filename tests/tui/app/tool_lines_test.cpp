/*
 * Exercises how tool calls become transcript entries. push_tool_start adds an entry or extends the
 * open batch of lookups, and apply_tool_result then settles the last entry with a status, the text
 * to show and a fold state. The batch name and count kept on the App have to agree with that
 * entry, so several cases check both sides. The remaining cases cover the text helpers: counting
 * matches, recognising install commands and rate limit messages, and deciding whether streamed
 * text may still grow.
 */
#include "tui/app/tool_lines.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "event_fixture.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using test::english_app;
using test::text_of;

// std::get throws when the entry holds another kind, so a wrong entry fails the test at once. The
// reference points into the entry and must not be used after the transcript has dropped it.
const ToolCall& call_of(const ChatMessage& entry) { return std::get<ToolCall>(entry.kind); }

TEST(ToolStart, ConsecutiveLookupsShareOneCountedEntryNamedByTheFirst) {
  App app = english_app();
  push_tool_start(app, "Read", "src/a.ts");
  push_tool_start(app, "Grep", "pattern");
  push_tool_start(app, "Glob", "**/*.ts");
  ASSERT_EQ(app.transcript.size(), 1u);
  const ToolCall& batch = call_of(app.transcript.back());
  // Compares the whole struct. The name stays that of the first lookup, while the argument gives
  // way to the counted text.
  EXPECT_EQ(batch, (ToolCall{.name = "Read", .arg = "inspected 3 files", .status = ToolStatus::Running,
                             .result = std::nullopt, .merged = true, .count = 3, .collapsed = false}));
  // The App remembers the latest lookup, Glob, although the entry is still named Read.
  EXPECT_EQ(app.tool_batch_name, "Glob");
  EXPECT_EQ(app.tool_batch_count, 3u);
}

TEST(ToolStart, AnotherToolClosesTheBatchAndGetsItsOwnEntry) {
  App app = english_app();
  push_tool_start(app, "Read", "a");
  push_tool_start(app, "Bash", std::string(100, 'x'));
  push_tool_start(app, "Read", "b");
  ASSERT_EQ(app.transcript.size(), 3u);
  const ToolCall& bash = call_of(app.transcript[1]);
  EXPECT_FALSE(bash.merged);
  EXPECT_EQ(bash.count, 1u);
  // The 100 characters are cut to the 80 that an argument summary may have.
  EXPECT_EQ(bash.arg, std::string(80, 'x'));
  // The Read after Bash opens a new batch and counts from 1 again instead of going on with the
  // first.
  EXPECT_EQ(call_of(app.transcript[2]).arg, "inspected 1 files");
  EXPECT_EQ(call_of(app.transcript[2]).count, 1u);
}

TEST(ToolStart, ArgumentSummaryCutsCharactersNotBytes) {
  App app = english_app();
  std::string arg;
  for (int i = 0; i < 90; ++i) arg += "é";
  push_tool_start(app, "Bash", arg);
  const std::string& shown = call_of(app.transcript.back()).arg;
  // Each é takes two bytes, so 80 characters kept out of 90 make 160 bytes. A cut by bytes would
  // leave 80.
  EXPECT_EQ(shown.size(), 160u);
}

TEST(ToolStart, BatchCountStopsAtTheLargestValue) {
  App app = english_app();
  push_tool_start(app, "Read", "a");
  // Sets the count by hand, because reaching the limit through calls would take billions of them.
  // One more lookup must leave it there and not wrap round to 0.
  std::get<ToolCall>(app.transcript.back().kind).count = std::numeric_limits<std::uint32_t>::max();
  push_tool_start(app, "Read", "b");
  EXPECT_EQ(call_of(app.transcript.back()).count, std::numeric_limits<std::uint32_t>::max());
}

TEST(ToolResult, MatchSummaryFollowsTheNameOfTheBatchOpener) {
  App app = english_app();
  push_tool_start(app, "Grep", "x");
  apply_tool_result(app, true, "found 12 results in 3 files");
  // Only the first number is used: 12 from the results, not 3 from the files.
  EXPECT_EQ(call_of(app.transcript.back()).result, "12 matches");
  EXPECT_TRUE(call_of(app.transcript.back()).collapsed);
  // The result does not close a batch of lookups, whereas a single entry's result leaves no batch
  // behind.
  EXPECT_EQ(app.tool_batch_name, "Grep");

  App read_first = english_app();
  push_tool_start(read_first, "Read", "x");
  push_tool_start(read_first, "Grep", "y");
  apply_tool_result(read_first, true, "found 12 results");
  // The entry was opened by Read, and Read has no match summary, so the 12 is not shown even
  // though Grep was the last lookup.
  EXPECT_EQ(call_of(read_first.transcript.back()).result, std::nullopt);
}

TEST(ToolResult, SettlesEntriesByKindOutcomeAndPreview) {
  // One call that is started and settled on a fresh App. process_logs goes into show_process_logs;
  // status, shown and collapsed are what the entry must hold afterwards.
  struct Case {
    const char* name;
    const char* tool;
    bool ok;
    std::string result;
    bool process_logs;
    ToolStatus status;
    std::optional<std::string> shown;
    bool collapsed;
  };
  const std::string long_output(5000, 'o');
  // Failures stay unfolded and successes fold, unless process logs are shown. Text is a separate
  // matter: a failed WebFetch or Bash keeps its error, a failed Read does not, and a successful
  // Bash shows at most 200 characters when process logs are off.
  const std::vector<Case> cases = {
      {"failed read keeps no text", "Read", false, "ENOENT", false, ToolStatus::Fail, std::nullopt, false},
      {"failed web fetch keeps its error", "WebFetch", false, "404 not found", false, ToolStatus::Fail,
       "404 not found", false},
      {"quiet web fetch", "WebFetch", true, "<html>…</html>", false, ToolStatus::Ok, std::nullopt, true},
      {"quiet ls", "LS", true, "a\nb", false, ToolStatus::Ok, std::nullopt, true},
      {"long bash is cut and folded", "Bash", true, long_output, false, ToolStatus::Ok, std::string(200, 'o'), true},
      {"process logs keep bash whole", "Bash", true, long_output, true, ToolStatus::Ok, long_output, false},
      {"blank output", "Bash", true, " \n\t ", false, ToolStatus::Ok, std::nullopt, true},
      {"failed bash unfolded", "Bash", false, "boom", false, ToolStatus::Fail, "boom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = english_app();
    app.show_process_logs = c.process_logs;
    push_tool_start(app, c.tool, "arg");
    apply_tool_result(app, c.ok, c.result);
    ASSERT_EQ(app.transcript.size(), 1u);
    const ToolCall& call = call_of(app.transcript.back());
    EXPECT_EQ(call.status, c.status);
    EXPECT_EQ(call.result, c.shown);
    EXPECT_EQ(call.collapsed, c.collapsed);
  }
}

TEST(ToolResult, ASingleEntryEndsTheBatch) {
  App app = english_app();
  // Puts a batch of two in place by hand. The check comes after both the start and the result of
  // LS, so it holds whichever of the two steps clears the batch.
  app.tool_batch_name = "Read";
  app.tool_batch_count = 2;
  push_tool_start(app, "LS", ".");
  apply_tool_result(app, true, "x");
  EXPECT_EQ(app.tool_batch_name, std::nullopt);
  EXPECT_EQ(app.tool_batch_count, 0u);
}

TEST(ToolResult, WithoutAToolEntryBecomesABadgeLineExceptAfterADiff) {
  App app = english_app();
  apply_tool_result(app, false, std::string(150, 'e'));
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Host);
  // With no tool entry to settle, the text becomes a line of its own behind the badge, cut from
  // 150 to 100 characters.
  EXPECT_EQ(text_of(app.transcript.back()), "  [fail] " + std::string(100, 'e'));

  // A blank success has nothing to say, so no line is added and the size stays 1.
  apply_tool_result(app, true, "   ");
  EXPECT_EQ(app.transcript.size(), 1u);

  FileDiff card;
  card.path = "a";
  // With a diff card last, a success adds no line, but a failure must still be seen and gets its
  // badge.
  push_entry(app, ChatMessage{.role = ChatRole::Host, .kind = card, .collapsed = false});
  apply_tool_result(app, true, "written");
  EXPECT_EQ(app.transcript.size(), 2u);
  apply_tool_result(app, false, "denied");
  ASSERT_EQ(app.transcript.size(), 3u);
  EXPECT_EQ(text_of(app.transcript.back()), "  [fail] denied");
}

TEST(MatchCount, TakesTheFirstNumberThatFits) {
  // Leading zeros vanish because the digits are read as a number, so 007 gives 7. The 23-digit
  // number does not fit and is passed over in favour of the 5 after it. Tool names must match
  // exactly: Grep gives a summary, grep does not.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"Grep", "12 files", "12 matches"},
      {"Glob", "no digits", std::nullopt},
      {"Glob", "007 hits", "7 matches"},
      {"Grep", "99999999999999999999999 then 5", "5 matches"},
      {"Read", "12 lines", std::nullopt},
      {"grep", "12 lines", std::nullopt},
  };
  for (const auto& [tool, result, expected] : cases) {
    EXPECT_EQ(match_count_summary(i18n::Lang::En, tool, result), expected) << tool << ": " << result;
  }
}

TEST(Recognisers, InstallAndBuildCommands) {
  // Case is ignored and the command may follow another one, as in the pnpm line. Bare make and tsc
  // do not count, while make test and npx tsc --noEmit do.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"NPM INSTALL --save-dev vite", true}, {"npm i", false},       {"cd web && pnpm build", true},
      {"make", false},                       {"make test", true},    {"cmake -S . -B build", true},
      {"./gradlew assemble", true},          {"tsc", false},         {"npx tsc --noEmit", true},
      {"ls -la", false},                     {"go test ./...", true}, {"python3 -m pip install x", true},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(is_install_command(command), expected) << command;
}

TEST(Recognisers, RateLimitAndOverloadTexts) {
  // The number 429 is enough by itself, but another status such as 500 is not. Upper and lower
  // case make no difference.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"HTTP 429 from the API", true},        {"Rate-Limit reached", true},   {"API Overloaded", true},
      {"will retry in 5s", true},             {"at capacity", true},          {"Temporarily unavailable", true},
      {"file not found", false},              {"The Server Is Busy", true},   {"error 500", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_rate_limit_text(text), expected) << text;
}

TEST(StreamedText, GrowsUntil4000BytesOr24000InsideAnOpenFence) {
  const auto host_text = [](std::string text, ChatRole role = ChatRole::Host) {
    return ChatMessage{.role = role, .kind = std::move(text), .collapsed = false};
  };
  // The limit is exclusive: text of 3999 bytes may still grow, text of 4000 may not.
  EXPECT_TRUE(can_extend_streamed_text(host_text(std::string(3999, 'a'))));
  EXPECT_FALSE(can_extend_streamed_text(host_text(std::string(4000, 'a'))));

  // 15 bytes of opening lines and 5000 of code are over the plain limit of 4000, so only the open
  // fence lets this grow. The fence is found although it is indented and names a language.
  const std::string fenced = "intro\n  ```cpp\n" + std::string(5000, 'a');
  EXPECT_TRUE(can_extend_streamed_text(host_text(fenced)));
  EXPECT_FALSE(can_extend_streamed_text(host_text(fenced + "\n~~~\n")));  // a second fence line closes it
  // Inside a fence the limit is 24000. The opening line adds 4 bytes, so this text has 24004 and
  // is full, while the next one has 23004 and still has room.
  EXPECT_FALSE(can_extend_streamed_text(host_text("```\n" + std::string(24000, 'a'))));
  EXPECT_TRUE(can_extend_streamed_text(host_text("```\n" + std::string(23000, 'a'))));

  // Length does not matter here: the text is short, but its role is not the one streamed text is
  // added to.
  EXPECT_FALSE(can_extend_streamed_text(host_text("short", ChatRole::System)));
  ToolCall bash;
  bash.name = "Bash";
  EXPECT_FALSE(can_extend_streamed_text(ChatMessage{.role = ChatRole::Host, .kind = bash, .collapsed = false}));
}

TEST(AppendLine, JoinsWithOneLineFeed) {
  std::string text = "first";
  append_line(text, "second");
  // An empty line still adds its line feed, which is why the text ends with one.
  append_line(text, "");
  EXPECT_EQ(text, "first\nsecond\n");
}

}  // namespace
}  // namespace tolvar::tui
