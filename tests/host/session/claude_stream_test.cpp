// Claude Code stream-json lines, argument lists and the permission mode.

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_stream.hpp"

namespace tolvar::host::session::claude {
namespace {

using tolvar::host::session::testing::ScopedEnv;

// Each of these inputs has to be dropped without an event or an exception: blank text, JSON that
// is not an object, a missing or non-string "type", and two objects on one line. So must known
// types that carry nothing to show, such as an empty text delta, a control request other than
// can_use_tool, or an init line with an empty model.
TEST(ClaudeStream, LinesWithoutEvents) {
  for (const char* line : {"", "   ", "[]", "42", "null", R"({"a":1})", R"({"type":7})", R"({"type":"x"} {"type":"y"})",
                           R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
                           R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta"}}})",
                           R"({"type":"control_request","request":{"subtype":"interrupt"}})",
                           R"({"type":"system","subtype":"init","model":""})",
                           R"({"type":"user","message":{"content":"plain"}})",
                           R"({"type":"control_response","response":{"subtype":"success"}})"}) {
    EXPECT_TRUE(parse_stream_line(line).empty()) << line;
  }
}

// Claude Code's own retry lines (as it writes them against an endpoint that
// refuses) are its notices, never an answer.
TEST(ClaudeStream, ApiRetriesAreNotices) {
  // The notice is built only from the members that are there. A null error_status adds no HTTP
  // part, 529 adds " (HTTP 529)", and with no attempt, limit or error the text shrinks to "API
  // retry".
  const struct {
    const char* line;
    const char* text;
  } cases[] = {
      {R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":570,"error_status":null,"error":"unknown","session_id":"e1"})",
       "API retry 1/10: unknown"},
      {R"({"type":"system","subtype":"api_retry","attempt":3,"max_retries":10,"error_status":529,"error":"overloaded_error"})",
       "API retry 3/10: overloaded_error (HTTP 529)"},
      {R"({"type":"system","subtype":"api_retry"})", "API retry"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_stream_line(c.line), (std::vector<SessionEvent>{event::Notice{c.text}})) << c.line;
}

// Covers both directions of a tool call: the assistant's tool_use blocks become ToolUse events,
// and the user's tool_result blocks become ToolResult events.
TEST(ClaudeStream, ToolBlocksAndResults) {
  auto events = parse_stream_line(
      R"({"type":"assistant","message":{"content":[{"type":"text"},{"type":"tool_use","name":"Read","input":{"path":"a"}},{"type":"tool_use"}]}})");
  const std::vector<SessionEvent> uses = {event::ToolUse{"Read", {{"path", "a"}}}, event::ToolUse{"tool", nullptr}};
  EXPECT_EQ(events, uses);
  const std::string long_text(300, 'x');
  events = parse_stream_line(R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":"true","content":[{"type":"text","text":")" +
                             long_text + R"("}]}]}})");
  ASSERT_EQ(events.size(), 1u);
  const auto& result = std::get<event::ToolResult>(events[0]);
  // The line has "is_error" as the string "true". Only a JSON boolean marks a failure, so the
  // result still counts as ok.
  EXPECT_TRUE(result.ok);
  // Content that is an array is shown as its JSON dump, whose keys come out sorted, so "text"
  // precedes "type" although the line has them the other way round. The cut is at 200 characters
  // without an ellipsis: 10 for the opening [{"text":" and 190 of the 300 x's.
  EXPECT_EQ(result.output, (R"([{"text":")" + long_text).substr(0, 200));
}

// The summary prefers a telling member of the input, here the path over the pattern for Grep.
// Otherwise it is the input's JSON dump, or empty when there is no input. A missing request_id
// becomes an empty id, and a missing tool name becomes "tool".
TEST(ClaudeStream, PermissionRequestSummaries) {
  struct Case {
    std::string line;
    event::ApprovalRequest expected;
  };
  // Long enough to force a cut: the dump is 208 characters and the summary keeps 120, namely the 6
  // of {"k":" and 114 q's, followed by an ellipsis. Only the summary is shortened; the event's
  // input keeps all 200.
  const std::string big(200, 'q');
  const Case cases[] = {
      {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Grep","input":{"pattern":"b","path":"a"}}})",
       {"r", "Grep", "a", {{"pattern", "b"}, {"path", "a"}}}},
      {R"({"type":"control_request","request":{"subtype":"can_use_tool","input":{"n":1}}})", {"", "tool", R"({"n":1})", {{"n", 1}}}},
      {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"X"}})", {"r", "X", ""}},
      {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"X","input":{"k":")" + big +
           R"("}}})",
       {"r", "X", std::string(R"({"k":")") + big.substr(0, 114) + "\u2026", {{"k", big}}}},
  };
  for (const auto& c : cases) {
    const auto events = parse_stream_line(c.line);
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_EQ(events[0], SessionEvent(c.expected)) << c.line;
  }
}

TEST(ClaudeStream, ResultOutcomesAndUsage) {
  struct Case {
    const char* line;
    event::TurnDone expected;
  };
  // The subtype decides first: error_max_turns is a reached limit even with is_error set, while
  // success with is_error fails, with the trimmed result text or else the subtype in brackets.
  // Without a subtype the turn fails too. Absent usage stays nullopt but a null one counts as zero
  // tokens; 5000000000 is clamped to the 32-bit maximum, a fraction reads as 0, and a context
  // window of 0 is left unset.
  const Case cases[] = {
      {R"({"type":"result","subtype":"success","is_error":true,"result":"  quota  "})", {TurnOutcome::failed("quota"), std::nullopt}},
      {R"({"type":"result","subtype":"success","is_error":true})", {TurnOutcome::failed("base error (success)"), std::nullopt}},
      {R"({"type":"result","subtype":"error_max_turns","is_error":true})", {TurnOutcome::limit_reached(), std::nullopt}},
      {R"({"type":"result","result":"  "})", {TurnOutcome::failed("base error"), std::nullopt}},
      {R"({"type":"result","subtype":"success","usage":{"input_tokens":5000000000}})",
       {TurnOutcome::completed(), TurnTokens{4294967295u, 0}}},
      {R"({"type":"result","subtype":"success","usage":null})", {TurnOutcome::completed(), TurnTokens{0, 0}}},
      {R"({"type":"result","subtype":"success","usage":{"output_tokens":1.5}})", {TurnOutcome::completed(), TurnTokens{0, 0}}},
      // The window of the model that answered comes with the usage.
      {R"({"type":"result","subtype":"success","usage":{"input_tokens":3,"output_tokens":2},"modelUsage":{"claude-opus-5-6":{"inputTokens":3,"contextWindow":1000000},"claude-haiku":{"contextWindow":200000}}})",
       {TurnOutcome::completed(), TurnTokens{3, 2, 1000000}}},
      {R"({"type":"result","subtype":"success","usage":{"input_tokens":3},"modelUsage":{"m":{"contextWindow":0}}})",
       {TurnOutcome::completed(), TurnTokens{3, 0}}},
  };
  for (const auto& c : cases) {
    const auto events = parse_stream_line(c.line);
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_EQ(events[0], SessionEvent(c.expected)) << c.line;
  }
}

TEST(ClaudeArgs, PermissionModeAndLists) {
  {
    // The variable is consulted only when the argument is true, and its value is then passed on as
    // written, with no change of case.
    ScopedEnv mode("TOLVAR_CLAUDE_PERMISSION_MODE", "PLAN");
    EXPECT_EQ(claude_permission_mode(false), "default");
    EXPECT_EQ(claude_permission_mode(true), "PLAN");
  }
  {
    // An empty variable counts as unset, so the built-in acceptEdits applies.
    ScopedEnv mode("TOLVAR_CLAUDE_PERMISSION_MODE", "");
    EXPECT_EQ(claude_permission_mode(false), "default");
    EXPECT_EQ(claude_permission_mode(true), "acceptEdits");
  }
  // A turn limit of 0 is a given value, not a missing one, and must still be written out as the
  // last two arguments. The checks go by position, so a flag added earlier in the list shifts
  // every index below.
  const auto open = open_session_args("id", std::string(), true, 0u);
  ASSERT_EQ(open.size(), 17u);
  EXPECT_EQ(open[12], "Read,Edit,Write,Bash");
  // Permission requests come over the control channel, where they are governed.
  EXPECT_EQ(open[13], "--permission-prompt-tool");
  EXPECT_EQ(open[14], "stdio");
  EXPECT_EQ(open[15], "--max-turns");
  EXPECT_EQ(open[16], "0");
  EXPECT_EQ(resume_session_args("id", std::nullopt, false, std::nullopt)[7], "--resume");
  EXPECT_EQ(fork_session_args("f").size(), 19u);
  EXPECT_EQ(resume_fork_args("p").size(), 16u);
}

// Pins the exact length at which the system prompt moves from the command line to a file. Every
// entry costs its length plus 3.
TEST(ClaudeArgs, BudgetBoundary) {
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "7000");
  // program (1 + 3) + two entries: "--append-system-prompt" (22 + 3) + text.
  const std::string program = "p";
  // Fills the line to exactly 6488, which is 512 below the budget: 4 for the program, 25 for the
  // flag and 6456 + 3 for the text. That still fits inline; one more character makes 6489 and
  // moves the text to a file.
  const std::size_t inline_text = 6488 - 4 - 25 - 3;
  auto kept = fit_command_line(program, {}, {"--append-system-prompt", std::string(inline_text, 'a')});
  EXPECT_FALSE(kept.system_file);
  auto moved = fit_command_line(program, {}, {"--append-system-prompt", std::string(inline_text + 1, 'a')});
  ASSERT_TRUE(moved.system_file);
  EXPECT_EQ(moved.args[0], "--append-system-prompt-file");
  // The file outlives the call that wrote it, so the test has to remove it.
  std::filesystem::remove(*moved.system_file);
  // Over the limit again, but the flag is the last entry and has no text after it. There is
  // nothing to move, and the arguments must stay as they are rather than be read past the end.
  auto last = fit_command_line(program, {}, {std::string(7000, 'a'), "--append-system-prompt"});
  EXPECT_FALSE(last.system_file);
  EXPECT_EQ(last.args[1], "--append-system-prompt");
}

// The form is that of a random (version 4) UUID, 8-4-4-4-12 in lower case: index 14 holds the
// version digit and index 19 the variant, whose two fixed top bits leave only 8, 9, a or b.
TEST(ClaudeArgs, UuidForm) {
  const std::string a = new_uuid();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[8], '-');
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, new_uuid());
}

// The version a session's `init` line tells, in the words `claude --version`
// prints; a line of another kind that names the member tells none.
TEST(ClaudeStream, ReportedVersionLine) {
  // The real init line (Claude Code 2.1.358), its lists cut short.
  EXPECT_EQ(reported_version_line(
                R"({"type":"system","subtype":"init","cwd":"/w","session_id":"s","tools":["Bash"],"mcp_servers":[],)"
                R"("model":"claude-opus-5-6","permissionMode":"default","apiKeySource":"ANTHROPIC_API_KEY",)"
                R"("claude_code_version":"2.1.358","output_style":"default","uuid":"u"})"),
            "2.1.358 (Claude Code)");
  // Besides lines of another kind, an init line tells no version when the member is missing, is a
  // number, or is text that does not read as a version. A line that merely contains the words but
  // is not JSON tells none either.
  for (const char* line : {R"({"type":"system","subtype":"init","model":"m"})",
                           R"({"type":"system","subtype":"api_retry","claude_code_version":"2.1.358"})",
                           R"({"type":"assistant","claude_code_version":"2.1.358"})",
                           R"({"type":"system","subtype":"init","claude_code_version":"fake"})",
                           R"({"type":"system","subtype":"init","claude_code_version":2})",
                           R"(claude_code_version 2.1.358)"}) {
    EXPECT_EQ(reported_version_line(line), std::nullopt) << line;
  }
}

}  // namespace
}  // namespace tolvar::host::session::claude
