/*
 * Feeds hand-made events to the handlers that turn a base's output into app state, then checks the
 * transcript, the notice and the flags. Text, tool, warning and thinking events go through
 * apply_stream_event, while usage, model reports, probes and progress each have a handler that is
 * called directly. Stream events share the state of the open block (text_streaming,
 * thinking_active, thinking_entry), so the order of calls matters: an event may extend the open
 * block or close it.
 */
#include "tui/app/stream_events.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "event_fixture.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using runtime::StreamEvent;
using test::english_app;
using test::text_of;
using namespace std::chrono_literals;

// A fixed instant; tests add seconds to it to tell the time of one event from that of another.
const Instant kNow = Instant{} + 1000s;

// The parameter has the type of StreamEvent::value, so callers can pass a Text, ToolUse or Warning
// directly without building the event around it.
void stream(App& app, decltype(StreamEvent::value) value, Instant now = kNow) {
  apply_stream_event(app, StreamEvent{std::move(value)}, now);
}

TEST(StreamText, PiecesJoinTheOpenAnswerWithoutSeparator) {
  App app = english_app();
  stream(app, StreamEvent::Text{"Hello"});
  stream(app, StreamEvent::Text{" world"});
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Host);
  EXPECT_EQ(text_of(app.transcript.back()), "Hello world");
  EXPECT_TRUE(app.text_streaming);
}

// A blank piece is ignored while no answer is open, yet it is kept once one is, since it may be a
// paragraph break. Leading spaces of the first real piece are kept too.
TEST(StreamText, ABlankPieceStartsNothing) {
  App app = english_app();
  stream(app, StreamEvent::Text{"   \n "});
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_FALSE(app.text_streaming);

  stream(app, StreamEvent::Text{"  leading kept"});
  EXPECT_EQ(text_of(app.transcript.back()), "  leading kept");
  stream(app, StreamEvent::Text{"\n\n"});  // extends the open block
  EXPECT_EQ(text_of(app.transcript.back()), "  leading kept\n\n");
}

TEST(StreamText, ALongAnswerSplitsAtFourThousandBytes) {
  App app = english_app();
  stream(app, StreamEvent::Text{std::string(3999, 'a')});
  // 3999 + 1 bytes fill the entry to exactly 4000, which still fits; the next byte opens a second
  // entry.
  stream(app, StreamEvent::Text{"b"});
  ASSERT_EQ(app.transcript.size(), 1u);
  stream(app, StreamEvent::Text{"c"});
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(text_of(app.transcript.back()), "c");
}

TEST(StreamText, AnyOtherStreamKindEndsTheAnswerBlock) {
  App app = english_app();
  stream(app, StreamEvent::Text{"one"});
  stream(app, StreamEvent::ToolUse{.name = "Bash", .summary = "ls", .edit = std::nullopt});
  stream(app, StreamEvent::ToolResult{.output = "x", .ok = true});
  stream(app, StreamEvent::Text{"two"});
  // The three entries are "one", the tool line and "two". The tool result adds no entry of its
  // own.
  ASSERT_EQ(app.transcript.size(), 3u);
  EXPECT_EQ(text_of(app.transcript.back()), "two");
}

TEST(StreamEvents, EveryEventCountsAsActivityAndClearsTheNotice) {
  App app = english_app();
  app.transient_notice = "old";
  stream(app, StreamEvent::ThinkingStarted{}, kNow + 5s);
  EXPECT_EQ(app.last_activity, kNow + 5s);
  EXPECT_EQ(app.transient_notice, std::nullopt);
}

TEST(StreamToolUse, EditsWithARecordBecomeDiffCardsOthersToolLines) {
  const runtime::FileEdit edit{.path = "src/a.ts", .old_text = "x\n", .new_text = "y\n"};
  struct Case {
    const char* name;
    std::optional<runtime::FileEdit> record;
    bool diff;
  };
  // A diff card needs both an edit record and an exact tool name: "Edit" without a record and
  // lower-case "edit" with one both stay tool lines.
  const std::vector<Case> cases = {
      {"Edit", edit, true},        {"Write", edit, true},      {"MultiEdit", edit, true},
      {"Edit", std::nullopt, false}, {"edit", edit, false},    {"Bash", edit, false},
  };
  for (const Case& c : cases) {
    App app = english_app();
    stream(app, StreamEvent::ToolUse{.name = c.name, .summary = "src/a.ts", .edit = c.record});
    ASSERT_EQ(app.transcript.size(), 1u) << c.name;
    EXPECT_EQ(std::holds_alternative<FileDiff>(app.transcript.back().kind), c.diff) << c.name;
    EXPECT_EQ(std::holds_alternative<ToolCall>(app.transcript.back().kind), !c.diff) << c.name;
    EXPECT_TRUE(app.tool_running);
  }
}

TEST(StreamToolUse, AnInstallCommandMarksTheStallIndicatorUntilItsResult) {
  App app = english_app();
  stream(app, StreamEvent::ToolUse{.name = "Bash", .summary = "npm install", .edit = std::nullopt});
  EXPECT_TRUE(app.install_running);
  stream(app, StreamEvent::ToolResult{.output = "added 3 packages", .ok = true});
  EXPECT_FALSE(app.install_running);
  EXPECT_FALSE(app.tool_running);
  EXPECT_EQ(std::get<ToolCall>(app.transcript.back().kind).status, ToolStatus::Ok);

  // The summary is the same install command, but the tool is not Bash, so the flag stays off: the
  // text alone does not decide.
  stream(app, StreamEvent::ToolUse{.name = "Task", .summary = "npm install", .edit = std::nullopt});
  EXPECT_FALSE(app.install_running);
}

TEST(StreamWarning, RateLimitsOnlyChangeTheNotice) {
  App app = english_app();
  stream(app, StreamEvent::Warning{"API returned 429, retrying"});
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_EQ(app.transient_notice, "· API returned 429, retrying");

  // A warning that is not about rate limits goes to the transcript, and like other stream events
  // it clears the notice left by the 429 above.
  stream(app, StreamEvent::Warning{"config file ignored"});
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::System);
  EXPECT_EQ(text_of(app.transcript.back()), "[warn] config file ignored");
  EXPECT_EQ(app.transient_notice, std::nullopt);
}

TEST(StreamThinking, ReasoningGrowsTheOpenEntryAndTheNextOutputClosesIt) {
  App app = english_app();
  // Reasoning opens the entry by itself, without a ThinkingStarted first. It begins on a new line
  // under the heading, and later pieces join it with no separator.
  stream(app, StreamEvent::Thinking{"first idea"});
  ASSERT_EQ(app.transcript.size(), 1u);
  ASSERT_TRUE(app.thinking_active);
  EXPECT_TRUE(text_of(app.transcript.back()).ends_with("\nfirst idea"));
  stream(app, StreamEvent::Thinking{", then more"});
  EXPECT_TRUE(text_of(app.transcript.back()).ends_with("\nfirst idea, then more"));

  stream(app, StreamEvent::Text{"answer"}, kNow + 3s);
  EXPECT_FALSE(app.thinking_active);
  // The closed thinking entry stays in the transcript and the answer gets its own, hence two.
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(text_of(app.transcript.back()), "answer");
}

TEST(StreamThinking, AFullEntryTakesNoMoreButStaysOpen) {
  App app = english_app();
  stream(app, StreamEvent::ThinkingStarted{});
  // Fills the entry by hand but keeps its heading, because an entry whose text no longer looks
  // like a thinking line would be closed instead, as the next test shows.
  std::get<std::string>(app.transcript.back().kind) += "\n" + std::string(16000, 'r');
  const std::string full = text_of(app.transcript.back());
  stream(app, StreamEvent::Thinking{"dropped"});
  EXPECT_EQ(text_of(app.transcript.back()), full);
  EXPECT_TRUE(app.thinking_active);
}

TEST(StreamThinking, AnEntryThatIsGoneOrChangedClosesTheOpenState) {
  App app = english_app();
  stream(app, StreamEvent::ThinkingStarted{});
  // Replacing the text removes the thinking heading. The next piece is then dropped and the open
  // state ends, so reasoning is not appended to an entry that now holds something else.
  std::get<std::string>(app.transcript.back().kind) = "something else";
  stream(app, StreamEvent::Thinking{"lost"});
  EXPECT_FALSE(app.thinking_active);
  EXPECT_EQ(text_of(app.transcript.back()), "something else");

  App moved = english_app();
  stream(moved, StreamEvent::ThinkingStarted{});
  // The transcript has one entry, so index 7 lies past its end. The handler has to check the index
  // before using it.
  moved.thinking_entry = 7;
  stream(moved, StreamEvent::Thinking{"lost"});
  EXPECT_FALSE(moved.thinking_active);
}

TEST(TurnUsage, TheNudgeShowsOnceAtEightyPercentAndRearmsBelowIt) {
  App app = english_app();
  app.context_window = 200000;
  // Returns the text of the entry this call added, or an empty string when the transcript did not
  // grow.
  const auto usage = [&](std::uint32_t input) {
    const std::size_t before = app.transcript.size();
    on_turn_usage(app, agent::events::TurnUsage{.input_tokens = input, .output_tokens = 10});
    return app.transcript.size() == before ? std::string() : text_of(app.transcript.back());
  };
  EXPECT_EQ(usage(160000),
            "[compact] Context is ~80% full — run /compact to condense older turns and free up room before it overflows.");
  EXPECT_EQ(app.transcript.back().role, ChatRole::System);
  EXPECT_EQ(usage(160000), "");
  // 100000 of 200000 is 50%, below the limit, so the latch is cleared without a message and the
  // 90% that follows shows the nudge again.
  EXPECT_EQ(usage(100000), "");
  EXPECT_FALSE(app.compact_nudged);
  EXPECT_NE(usage(180000).find("~90%"), std::string::npos);
  EXPECT_EQ(usage(0), "");  // no input leaves the latch as it is
  EXPECT_TRUE(app.compact_nudged);
  // The context size takes the input of the latest usage alone, here 0, while the total adds input
  // and output of all five calls.
  EXPECT_EQ(app.context_tokens, 0u);
  EXPECT_EQ(app.tokens_total, 160010u + 160010u + 100010u + 180010u + 10u);

  App over = english_app();
  over.context_window = 200000;
  // 250000 of 200000 would be 125%; the text stops at 100%.
  on_turn_usage(over, agent::events::TurnUsage{.input_tokens = 250000, .output_tokens = 0});
  EXPECT_NE(text_of(over.transcript.back()).find("~100%"), std::string::npos);
}

// An absent window and a zero window differ: the first leaves the latch set, the second clears it.
// Neither can give a percentage, so neither adds a message.
TEST(TurnUsage, WithoutAWindowNothingIsShownAndAZeroWindowRearms) {
  App app = english_app();
  app.compact_nudged = true;
  on_turn_usage(app, agent::events::TurnUsage{.input_tokens = 999999, .output_tokens = 1});
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_TRUE(app.compact_nudged);
  app.context_window = 0;
  on_turn_usage(app, agent::events::TurnUsage{.input_tokens = 5, .output_tokens = 1});
  EXPECT_FALSE(app.compact_nudged);
  EXPECT_TRUE(app.transcript.empty());
}

// A base that reports its window with the usage (Claude Code, Codex) gets
// the nudge without any configuration naming the window.
TEST(TurnUsage, AReportedWindowBringsTheNudge) {
  App app = english_app();
  // The app starts without a window, so the 200000 checked below comes from the usage event.
  // 170000 of it is 85%, enough for the nudge in the same call.
  ASSERT_FALSE(app.context_window);
  on_turn_usage(app, agent::events::TurnUsage{.input_tokens = 170000, .output_tokens = 5, .context_window = 200000});
  EXPECT_EQ(app.context_window, 200000u);
  ASSERT_FALSE(app.transcript.empty());
  EXPECT_NE(text_of(app.transcript.back()).find("~85%"), std::string::npos);
  // A later usage without a window keeps the one reported.
  on_turn_usage(app, agent::events::TurnUsage{.input_tokens = 10, .output_tokens = 1});
  EXPECT_EQ(app.context_window, 200000u);
}

TEST(TurnUsage, TheTotalStopsAtTheLargestValue) {
  App app = english_app();
  // Leaves room for 5 more tokens. Adding 200 would wrap round to a small number, so the total has
  // to stop at the maximum.
  app.tokens_total = std::numeric_limits<std::uint64_t>::max() - 5;
  on_turn_usage(app, agent::events::TurnUsage{.input_tokens = 100, .output_tokens = 100});
  EXPECT_EQ(app.tokens_total, std::numeric_limits<std::uint64_t>::max());
}

TEST(ModelReported, ABlankIdChangesNothingAndNoBaseMeansNoWindow) {
  App app = english_app();
  app.model = "before";
  app.context_window = 1234;
  on_model_reported(app, agent::events::ModelReported{"  \t "});
  EXPECT_EQ(app.model, "before");
  EXPECT_FALSE(app.model_known);
  EXPECT_EQ(app.context_window, 1234u);

  // No backend, "offline" and an empty name are treated alike: the model id is trimmed and stored,
  // and the old window is dropped. The window is set anew in each round because the round before
  // cleared it.
  for (const std::optional<std::string>& backend : {std::optional<std::string>(), std::optional<std::string>("offline"),
                                                    std::optional<std::string>("")}) {
    app.backend = backend;
    app.context_window = 1234;
    on_model_reported(app, agent::events::ModelReported{" sonnet-4 "});
    EXPECT_EQ(app.model, "sonnet-4");
    EXPECT_TRUE(app.model_known);
    EXPECT_EQ(app.context_window, std::nullopt);
  }
}

TEST(ProbeDetail, FramedFieldsAndDisplayText) {
  struct Case {
    std::string detail;
    ProbeDetail expected;
  };
  // Framed text is \x01, fields split by |, \x01, then the display text; without the second \x01
  // the rest is display text. The login state is 0 for logged_in, 1 for not_logged_in and 3 when
  // unknown, and the last auth field wins, even an unknown one. The literals are split after \x01
  // because a hex escape takes in every hex digit that follows, such as the "a" of auth.
  const std::vector<Case> cases = {
      {"\x01", {"", 3, "", ""}},
      {"\x01" "auth=logged_in|login=claude login|install=npm i -g x\x01" "2.1.0",
       {"2.1.0", 0, "claude login", "npm i -g x"}},
      {"\x01" "auth=not_logged_in\x01v", {"v", 1, "", ""}},
      {"\x01" "auth=not_installed|auth=maybe\x01v", {"v", 3, "", ""}},
      {"\x01" "auth=not_installed|auth=logged_in\x01v", {"v", 0, "", ""}},
      {"\x01" "no second frame", {"no second frame", 3, "", ""}},
      {"plain text", {"plain text", 3, "", ""}},
      {"\x01" "x=1|login|other=thing\x01v", {"v", 3, "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_probe_detail(c.detail), c.expected) << c.detail;
}

TEST(BaseProbed, RowsAreAddedOnceThenReplacedAndFeedTheOpenPicker) {
  App app = english_app();
  PickerItem base_row;
  base_row.label = "Claude Code";
  base_row.display = "detecting...";
  base_row.base = "claude-code";
  base_row.group = 1;
  PickerItem language_row;
  language_row.label = "English";
  language_row.display = "en";
  language_row.installed = true;
  language_row.language = i18n::Lang::En;
  // The language row has no base, so a probe must leave it as it is.
  app.picker_items = {base_row, language_row};
  on_base_probed(app, agent::events::BaseProbed{.base = "claude-code",
                                                .detail = "\x01" "auth=not_logged_in|login=claude login\x01" "2.0",
                                                .installed = false});
  ASSERT_EQ(app.base_probes.size(), 1u);
  EXPECT_EQ(app.base_probes[0], (BaseProbeRow{.base = "claude-code", .display = "2.0", .login_command = "claude login",
                                              .install_command = "", .installed = false, .login_state = 1}));
  EXPECT_EQ(app.picker_items[0].display, "2.0");
  EXPECT_EQ(app.picker_items[0].login_state, 1);
  EXPECT_EQ(app.picker_items[1].display, "en");

  // The second probe replaces the whole row instead of merging into it: its detail has no login
  // field, so the old login command is gone.
  on_base_probed(app, agent::events::BaseProbed{.base = "claude-code",
                                                .detail = "\x01" "auth=logged_in\x01" "2.1",
                                                .installed = true});
  ASSERT_EQ(app.base_probes.size(), 1u);
  EXPECT_EQ(app.base_probes[0].display, "2.1");
  EXPECT_TRUE(app.base_probes[0].installed);
  EXPECT_EQ(app.base_probes[0].login_command, "");
  EXPECT_TRUE(app.picker_items[0].installed);

  // Once setup is done, a probe still updates base_probes, but the picker row keeps its earlier
  // 2.1.
  app.setup_done = true;
  on_base_probed(app, agent::events::BaseProbed{.base = "claude-code", .detail = "3.0", .installed = false});
  EXPECT_EQ(app.base_probes[0].display, "3.0");
  EXPECT_EQ(app.picker_items[0].display, "2.1");

  on_base_probed(app, agent::events::BaseProbed{.base = "codex", .detail = "1.0", .installed = false});
  EXPECT_EQ(app.base_probes.size(), 2u);
}

TEST(Progress, ReplacesOrClearsTheNotice) {
  App app = english_app();
  on_progress(app, agent::events::Progress{"waiting for the base…"}, kNow);
  EXPECT_EQ(app.transient_notice, "waiting for the base…");
  EXPECT_EQ(app.last_activity, kNow);
  // An empty progress event clears the notice but still counts as activity, so last_activity moves
  // on.
  on_progress(app, agent::events::Progress{std::nullopt}, kNow + 1s);
  EXPECT_EQ(app.transient_notice, std::nullopt);
  EXPECT_EQ(app.last_activity, kNow + 1s);
}

}  // namespace
}  // namespace tolvar::tui
