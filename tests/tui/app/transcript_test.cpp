/*
 * Exercises the transcript: adding entries under a limit of 1000, ending a block, settling a
 * review, finishing a thinking entry, and turning entries into badges or plain text. The small
 * builders make entries that the cases push to an App or hand to the parameterised suites.
 * Positions such as thinking_entry are plain indices, so they point at another entry once the
 * oldest ones are dropped, and code that uses them has to check what it finds there.
 */
#include "tui/app/transcript.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using test::text_of;

// Sets only the two fields the review summary depends on here; the others keep their defaults.
agent::events::CriticVerdict verdict(std::string role, bool accepts) {
  agent::events::CriticVerdict v;
  v.role = std::move(role);
  v.accepts = accepts;
  return v;
}

ChatMessage text_entry(ChatRole role, std::string text) {
  ChatMessage entry;
  entry.role = role;
  entry.kind = std::move(text);
  return entry;
}

ChatMessage diff_entry(std::string path, std::uint32_t added, std::uint32_t removed) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.added = added;
  diff.removed = removed;
  ChatMessage entry;
  entry.role = ChatRole::Host;
  entry.kind = std::move(diff);
  return entry;
}

// merged follows from the count, so an entry cannot claim to be a batch while it stands for one
// call. With the defaults it is a single call without argument or result.
ChatMessage tool_entry(std::string name, ToolStatus status, std::string arg = {}, std::optional<std::string> result = {},
                       std::uint32_t count = 1) {
  ToolCall call;
  call.name = std::move(name);
  call.arg = std::move(arg);
  call.status = status;
  call.result = std::move(result);
  call.merged = count > 1;
  call.count = count;
  ChatMessage entry;
  entry.role = ChatRole::Host;
  entry.kind = std::move(call);
  return entry;
}

TEST(Transcript, TheThousandAndFirstEntryDropsTheOldest) {
  App app;
  // Each message carries its own number, so the first text left, 2, shows that exactly message 1
  // was dropped.
  for (int i = 1; i <= 1001; ++i) push_message(app, ChatRole::You, std::to_string(i));
  ASSERT_EQ(app.transcript.size(), 1000u);
  EXPECT_EQ(text_of(app.transcript.front()), "2");
  EXPECT_EQ(text_of(app.transcript.back()), "1001");
}

TEST(Transcript, ClearingABlockAbortsUnfinishedToolCallsAndEmptiesItsState) {
  App app;
  // One entry for each of four states. Running and queued calls can no longer finish once the
  // block is cleared and become aborted; those that ended well or badly keep their outcome.
  push_entry(app, tool_entry("Bash", ToolStatus::Running));
  push_entry(app, tool_entry("Read", ToolStatus::Queued));
  push_entry(app, tool_entry("Edit", ToolStatus::Ok));
  push_entry(app, tool_entry("Grep", ToolStatus::Fail));
  app.plan_rows.push_back(PlanRow{.id = "s0", .title = "t", .status = "done", .seat = ""});
  app.plan_expanded = app.review_round_open = true;
  app.handoffs.emplace_back("architect", "t");
  app.review_verdicts.push_back(verdict("qa", true));
  app.tool_batch_name = "Read";

  clear_block_state(app);

  const auto status = [&](std::size_t i) { return std::get<ToolCall>(app.transcript[i].kind).status; };
  EXPECT_EQ(status(0), ToolStatus::Aborted);
  EXPECT_EQ(status(1), ToolStatus::Aborted);
  EXPECT_EQ(status(2), ToolStatus::Ok);
  EXPECT_EQ(status(3), ToolStatus::Fail);
  EXPECT_TRUE(app.plan_rows.empty() && app.handoffs.empty() && app.review_verdicts.empty());
  EXPECT_FALSE(app.plan_expanded || app.review_round_open || app.tool_batch_name);
}

TEST(Transcript, SettlingTheReviewCountsVerdictsOrPushesNothingWithoutThem) {
  App app;
  settle_team_review(app);
  EXPECT_TRUE(app.transcript.empty());

  // One verdict accepts and two do not, which gives 1 accept and 2 blocking in the line below.
  app.review_verdicts = {verdict("qa", true), verdict("sec", false), verdict("ux", false)};
  app.review_round_open = true;
  settle_team_review(app);
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript[0].role, ChatRole::System);
  EXPECT_EQ(text_of(app.transcript[0]), "Team review settled — 1 accept · 2 blocking (full verdicts above).");
  // With the verdicts gone, settling again would add no second line, as the empty case above
  // shows.
  EXPECT_TRUE(app.review_verdicts.empty());
  EXPECT_FALSE(app.review_round_open);
}

// One thinking entry before and after it is finished. An empty elapsed leaves thinking_since
// unset, the case in which no duration can be given.
struct ThinkingCase {
  const char* name;
  std::string text;
  std::optional<std::chrono::milliseconds> elapsed;
  std::string expected;
  bool collapsed;
};

class FinishThinking : public ::testing::TestWithParam<ThinkingCase> {};

TEST_P(FinishThinking, RewritesTheOpenEntry) {
  const ThinkingCase& c = GetParam();
  App app;
  // Takes position 0, so the open entry sits at 1 and a function that ignored thinking_entry would
  // rewrite the wrong one.
  push_message(app, ChatRole::You, "hi");
  push_message(app, ChatRole::System, c.text);
  const Instant now = Instant::clock::now();
  app.thinking_active = true;
  app.thinking_entry = 1;
  // The start is counted back from the same now that is passed in, so the duration is exact and
  // the test needs no sleep.
  if (c.elapsed) app.thinking_since = now - *c.elapsed;

  finish_thinking_entry(app, now);

  EXPECT_EQ(text_of(app.transcript[1]), c.expected);
  EXPECT_EQ(app.transcript[1].collapsed, c.collapsed);
  EXPECT_FALSE(app.thinking_active);
  EXPECT_FALSE(app.thinking_since);
}

// Reasoning below the first line decides the form. With it, the entry keeps its marker and its
// text, gets the time after the headline and is folded: 2000 ms gives 2.0s. Without it, or with
// only blanks, a bare headline is left unfolded. When no start time is known, a tick stands in
// place of the duration.
INSTANTIATE_TEST_SUITE_P(
    Transcript, FinishThinking,
    ::testing::Values(
        ThinkingCase{"reasoning_kept_and_folded", "[thinking] thinking…\nfirst\nsecond", 2000ms,
                     "[thinking] thinking… · 2.0s\nfirst\nsecond", true},
        ThinkingCase{"no_reasoning_gives_bare_headline", "[thinking] thinking…", 4200ms, "thinking… · 4.2s", false},
        ThinkingCase{"blank_tail_gives_bare_headline", "  [thinking]\n  \n", 1500ms, "thinking… · 1.5s", false},
        ThinkingCase{"no_start_time_gives_a_tick", "[thinking]\nidea", std::nullopt, "[thinking] thinking… ✓\nidea", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transcript, AStaleThinkingPositionRewritesNothing) {
  App app;
  push_message(app, ChatRole::System, "[thinking] thinking…");
  app.thinking_active = true;
  app.thinking_entry = 0;
  // With these the transcript would have 1001 entries, so the open one is dropped. The entry now
  // at position 0 starts with the same marker, so the marker alone is not enough to recognise the
  // open one.
  for (int i = 0; i < 1000; ++i) push_message(app, ChatRole::Host, "[thinking] quoted " + std::to_string(i));
  // The open entry was dropped from the front; position 0 now holds the
  // base's own text, which must not be taken for it.
  const auto before = app.transcript;
  finish_thinking_entry(app, Instant::clock::now());
  EXPECT_EQ(app.transcript, before);
  // The flag is cleared even though no entry was rewritten; otherwise the App would go on waiting
  // for an entry that is gone.
  EXPECT_FALSE(app.thinking_active);

  app.thinking_active = true;
  // The transcript holds 1000 entries, so 999 is the last valid position and this one must not be
  // read.
  app.thinking_entry = 1000;  // past the end
  finish_thinking_entry(app, Instant::clock::now());
  EXPECT_EQ(app.transcript, before);
}

// The renderer compares the generation with the one its lines were made
// under, so every invalidation, a second one included, must give a new one.
TEST(Transcript, EveryInvalidationGivesTheStreamedLinesANewGeneration) {
  App app;
  const std::uint64_t first = app.stream_generation;
  invalidate_layout_cache(app);
  const std::uint64_t second = app.stream_generation;
  invalidate_layout_cache(app);
  EXPECT_NE(second, first);
  EXPECT_NE(app.stream_generation, second);
  // Comparing with the first value as well rules out a generation that merely flips between two
  // values.
  EXPECT_NE(app.stream_generation, first);
}

// An entry and the exact line that tool_badge must make of it.
struct BadgeCase {
  const char* name;
  ChatMessage entry;
  std::string expected;
};

class ToolBadge : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(ToolBadge, RendersOneLine) { EXPECT_EQ(tool_badge(GetParam().entry), GetParam().expected); }

// The status is looked at first: a call that succeeded, failed or was aborted gets that tag
// whatever its tool. Only running and queued calls are tagged by name, which must match exactly,
// so bash and MultiEdit fall back to auto. The count appears from 2 upwards, and a result only
// when it is not blank, but then with its spaces.
INSTANTIATE_TEST_SUITE_P(
    Transcript, ToolBadge,
    ::testing::Values(
        BadgeCase{"text_unchanged", text_entry(ChatRole::Tolvar, "a\nb "), "a\nb "},
        BadgeCase{"diff", diff_entry("src/a.ts", 3, 1), "[edit] src/a.ts (+3 -1)"},
        BadgeCase{"ok_whatever_the_name", tool_entry("Bash", ToolStatus::Ok, "ls"), "[ok] Bash ls"},
        BadgeCase{"running_bash", tool_entry("Bash", ToolStatus::Running, "npm test"), "[run] Bash npm test"},
        BadgeCase{"queued_read", tool_entry("NotebookRead", ToolStatus::Queued), "[read] NotebookRead"},
        BadgeCase{"running_web", tool_entry("WebSearch", ToolStatus::Running), "[web] WebSearch"},
        BadgeCase{"running_agent", tool_entry("Task", ToolStatus::Running), "[agent] Task"},
        BadgeCase{"running_search", tool_entry("Glob", ToolStatus::Running), "[search] Glob"},
        BadgeCase{"running_write", tool_entry("NotebookEdit", ToolStatus::Running), "[write] NotebookEdit"},
        BadgeCase{"other_names_auto", tool_entry("MultiEdit", ToolStatus::Running), "[auto] MultiEdit"},
        BadgeCase{"lower_case_is_auto", tool_entry("bash", ToolStatus::Running), "[auto] bash"},
        BadgeCase{"fail", tool_entry("Bash", ToolStatus::Fail), "[fail] Bash"},
        BadgeCase{"aborted", tool_entry("Bash", ToolStatus::Aborted), "[aborted] Bash"},
        BadgeCase{"count_one_hidden", tool_entry("Read", ToolStatus::Ok, "a.ts", std::nullopt, 1), "[ok] Read a.ts"},
        BadgeCase{"count_two_shown", tool_entry("Read", ToolStatus::Ok, "a.ts", std::nullopt, 2), "[ok] Read (2) a.ts"},
        BadgeCase{"blank_result_hidden", tool_entry("Bash", ToolStatus::Ok, "x", " \n "), "[ok] Bash x"},
        BadgeCase{"result_spaces_kept", tool_entry("Bash", ToolStatus::Ok, "x", "  ok  "), "[ok] Bash x —   ok  "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transcript, PlainTextHasRolePrefixesAndOneEmptyLineBetweenEntries) {
  App app;
  push_message(app, ChatRole::You, "build");
  push_message(app, ChatRole::Tolvar, "line one\r\nline two\n\n\n");
  // A blank entry is left out altogether, so it does not leave a double gap between its
  // neighbours.
  push_message(app, ChatRole::System, "   \n ");
  push_entry(app, tool_entry("Bash", ToolStatus::Ok, "ls"));
  push_message(app, ChatRole::Gate, "approve?");
  push_message(app, ChatRole::Error, "bad");
  push_message(app, ChatRole::System, "note");
  // Carriage returns go and trailing line feeds are trimmed from each entry before they are
  // joined; one line feed ends the whole text. A tool entry has its badge in place of a role
  // prefix.
  EXPECT_EQ(transcript_plain_text(app.transcript),
            "› build\n\nTolvar: line one\nline two\n\n[ok] Bash ls\n\nGATE: approve?\n\n! bad\n\n· note\n");
}

// The scroll-back copy goes to the real terminal once the alternate screen
// is gone: what a command printed or a saved chat held must not act there.
TEST(Transcript, PlainTextCarriesNoControlCharacterButLineFeedAndTab) {
  App app;
  // The literal is split after some escapes because a hex escape takes in every hex digit that
  // follows: without the break, the b of board would become part of \x07. It holds control
  // characters as single bytes, as two-byte UTF-8 and as a stray byte that is not valid UTF-8.
  push_message(app, ChatRole::Host,
               "clip\x1b]52;c;ZXZpbA==\x07" "board\n\x1b[2Jclear\x1b]0;owned title\x1b\\\n"
               "c1:\xc2\x9b" "31mred \xc2\x9d" "8;;http://x\xc2\x9c raw:\x9b" "1m bell\x07 del\x7f cr\rover\ttab");
  // Puts sequences into both the argument and the result, so text that reaches the output through
  // a badge is covered too.
  push_entry(app, tool_entry("Bash", ToolStatus::Fail, "printf '\x1b[?1049l'", "\x1bPq#0;2;0;0;0\x1b\\done"));
  const std::string text = transcript_plain_text(app.transcript);
  // Reads the bytes as unsigned, since with a signed char every byte of a multi-byte character
  // would be negative and fail the test against 0x20. Two-byte C1 controls pass this loop; the
  // exact comparison below catches them.
  for (const unsigned char c : text) {
    EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) << "control byte " << int(c) << " in " << text;
  }
  // Nothing else is lost: the printable text stays, C1 controls (U+0080 to
  // U+009F) go, and a stray byte becomes the replacement character.
  EXPECT_EQ(text, "clip]52;c;ZXZpbA==board\n[2Jclear]0;owned title\\\n"
                  "c1:31mred 8;;http://x raw:\xEF\xBF\xBD" "1m bell del crover\ttab\n\n"
                  "[fail] Bash printf '[?1049l' — Pq#0;2;0;0;0\\done\n");
}

TEST(Transcript, AnEmptyOrBlankTranscriptPrintsNothing) {
  App app;
  EXPECT_EQ(transcript_plain_text(app.transcript), "");
  push_message(app, ChatRole::Tolvar, " \n\t");
  // There is no closing line feed either when no entry has anything to print.
  EXPECT_EQ(transcript_plain_text(app.transcript), "");
}

}  // namespace
}  // namespace tolvar::tui
