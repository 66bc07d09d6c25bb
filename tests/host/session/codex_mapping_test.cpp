// Codex settings, payload readers and the routing of single lines.

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/session/codex_events.hpp"
#include "host/session/codex_settings.hpp"
#include "host/session/codex_transport.hpp"

namespace tolvar::host::session::codex {
namespace {

using Json = nlohmann::json;
using tolvar::host::session::testing::ScopedEnv;

// Surrounding blanks and a plus sign are accepted. Zero, negative, fractional, non-numeric and
// empty values all fall back to 30 seconds, so a bad setting can never switch the wait off.
TEST(CodexSettings, HandshakeTimeoutReading) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {" 45 ", 45}, {"+45", 45}, {"0", 30}, {"-5", 30}, {"4.5", 30}, {"abc", 30}, {"", 30}};
  for (const auto& [value, expected] : cases) {
    ScopedEnv env("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", value);
    EXPECT_EQ(handshake_timeout(), expected) << value;
  }
}

// Case and underscores do not matter in an override, so READ_ONLY means read-only. A word that
// matches no mode falls back to workspace-write, not to full access.
TEST(CodexSettings, SandboxOverrideSpellingsAndApprovalPolicy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"READ_ONLY", "read-only"}, {"full_access", "danger-full-access"}, {"sandboxed", "workspace-write"}};
  for (const auto& [value, mode] : cases) {
    set_sandbox_override(value);
    EXPECT_EQ(sandbox_mode(), mode) << value;
  }
  // Two things turn approval requests off: full access, even with the last argument false, and
  // that argument being true, even in a read-only sandbox. Otherwise the policy is on-request.
  set_sandbox_override("danger-full-access");
  EXPECT_EQ(thread_start_params("/w", "", false)["approvalPolicy"], "never");
  set_sandbox_override("read-only");
  EXPECT_EQ(thread_start_params("/w", "", false)["approvalPolicy"], "on-request");
  EXPECT_EQ(thread_start_params("/w", "", true)["approvalPolicy"], "never");
  // A blank override clears the earlier one instead of being stored, so the read-only set above no
  // longer applies and the default sandbox returns.
  set_sandbox_override("   ");
  EXPECT_EQ(sandbox_override(), std::nullopt);
  EXPECT_EQ(thread_start_params("/w", "", false)["sandbox"], "workspace-write");
  // The override outlives the calls that set it; clearing it keeps this test from changing the
  // parameters that later tests in the same process see.
  set_sandbox_override(std::nullopt);
}

// The name is trimmed but keeps its case. A lone "o" is too short to pass, and a model of another
// family is refused.
TEST(CodexSettings, ModelFilter) {
  EXPECT_EQ(codex_model(" gpt-5 "), "gpt-5");
  EXPECT_EQ(codex_model("O3"), "O3");
  EXPECT_EQ(codex_model("o"), std::nullopt);
  EXPECT_EQ(codex_model("claude-sonnet-4"), std::nullopt);
  EXPECT_EQ(codex_model(""), std::nullopt);
  // A refused model leaves the member out altogether, rather than sending null or the foreign
  // name.
  EXPECT_FALSE(thread_start_params("/w", "claude-sonnet-4", false).contains("model"));
}

// Cached input is added to input and reasoning to output: 10 + 5 = 15 and 3 + 2 = 5.
TEST(CodexMapping, TokenUsage) {
  EXPECT_EQ(token_usage_of(Json::parse(
                R"({"tokenUsage":{"last":{"inputTokens":10,"cachedInputTokens":5,"outputTokens":3,"reasoningOutputTokens":2}}})")),
            (TurnTokens{15, 5}));
  // Zero on both sides counts as no usage at all, which differs from the Claude reader, where a
  // null usage gives zero tokens.
  EXPECT_EQ(token_usage_of(Json::parse(R"({"usage":{"input_tokens":0,"output_tokens":0}})")), std::nullopt);
  // A negative count is raised to 0, and the usage is still reported because the other side is not
  // zero.
  EXPECT_EQ(token_usage_of(Json::parse(R"({"usage":{"input_tokens":-1,"output_tokens":4}})")), (TurnTokens{0, 4}));
  // The counts may also stand at the top level without a wrapper; 9999999999 is clamped to the
  // 32-bit maximum.
  EXPECT_EQ(token_usage_of(Json::parse(R"({"input_tokens":9999999999,"output_tokens":1})")),
            (TurnTokens{4294967295u, 1}));
  EXPECT_EQ(token_usage_of(Json::parse(R"({"other":1})")), std::nullopt);
  // The app server's usage names the model's window.
  EXPECT_EQ(token_usage_of(Json::parse(
                R"({"tokenUsage":{"last":{"inputTokens":10,"outputTokens":3},"modelContextWindow":272000}})")),
            (TurnTokens{10, 3, 272000}));
}

TEST(CodexMapping, CommandItemOutcomes) {
  struct Case {
    const char* item;
    bool ok;
    const char* output;
  };
  // A command succeeds only if neither sign speaks against it: a failed status outweighs exit code
  // 0, and exit code 2 outweighs a completed status. With no exit code the status decides alone.
  // The output falls back to the status word when there is no aggregated output.
  const Case cases[] = {
      {R"({"type":"commandExecution","exitCode":0,"status":"failed"})", false, "failed"},
      {R"({"type":"commandExecution","exitCode":2,"status":"completed"})", false, "completed"},
      {R"({"type":"commandExecution","status":"completed"})", true, "completed"},
      {R"({"type":"commandExecution","status":"completed","aggregatedOutput":"out"})", true, "out"},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = make_event_queue();
    emit_item_completed(Json{{"item", Json::parse(c.item)}}, false, sender);
    ASSERT_EQ(receiver.size(), 2u) << c.item;
    // The ToolUse comes first in the queue and is dropped here; the case is about the result
    // behind it.
    receiver.try_receive();
    EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolResult{c.output, c.ok})) << c.item;
  }
}

// An item with no changes still gives a full pair of use and result, with an empty path, so that
// no result stands without its use.
TEST(CodexMapping, FileChangeWithoutChangesAndDiffs) {
  auto [sender, receiver] = make_event_queue();
  emit_item_completed(Json::parse(R"({"item":{"type":"fileChange","changes":[]}})"), false, sender);
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolUse{"Edit", {{"file_path", ""}}}));
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolResult{"", true}));
  // Only added lines are kept, without their plus sign, and the "+++" header is not taken for one.
  // Text without diff marks comes back unchanged.
  EXPECT_EQ(content_from_diff("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new"), "new");
  EXPECT_EQ(content_from_diff("plain\ntext"), "plain\ntext");
}

// The kind decides how "diff" is read. For an added file it is the plain content, so lines
// starting with "-" or "+" must survive, whereas for an update it is a real diff and only the new
// lines count. A delete carries no content. The kind may be an object or a bare string, and a null
// move_path leaves the path as it is.
TEST(CodexMapping, FileChangeKinds) {
  const struct {
    Json kind;
    std::string diff;
    SessionEvent use;
  } cases[] = {
      {{{"type", "add"}}, "line one\nline two",
       event::ToolUse{"Write", {{"file_path", "f"}, {"content", "line one\nline two"}}}},
      {{{"type", "add"}}, "- item\n+ more", event::ToolUse{"Write", {{"file_path", "f"}, {"content", "- item\n+ more"}}}},
      {{{"type", "update"}, {"move_path", nullptr}}, "@@ -1 +1 @@\n-old\n+new",
       event::ToolUse{"Edit", {{"file_path", "f"}, {"content", "new"}}}},
      {{{"type", "delete"}}, "old text", event::ToolUse{"Edit", {{"file_path", "f"}}}},
      {"add", "plain", event::ToolUse{"Write", {{"file_path", "f"}, {"content", "plain"}}}},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = make_event_queue();
    const Json item = {{"type", "fileChange"}, {"id", "i"}, {"status", "completed"},
                       {"changes", Json::array({{{"path", "f"}, {"kind", c.kind}, {"diff", c.diff}}})}};
    emit_item_completed(Json{{"item", item}}, false, sender);
    EXPECT_EQ(*receiver.try_receive(), c.use) << c.kind.dump();
    EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolResult{"f", true})) << c.kind.dump();
  }
}

// The request holds just an item id, so the paths must be looked up among the announced items. An
// unknown id, or one whose item has completed, gives an empty summary rather than an error.
TEST(CodexMapping, FileChangeApprovalTakesThePathsOfItsAnnouncedItem) {
  AnnouncedFileChanges announced;
  announced.announce(Json::parse(
      R"({"type":"fileChange","id":"fc","changes":[{"path":"a.txt","kind":{"type":"add"}},{"path":"b.txt","kind":{"type":"delete"}}]})"));
  const Json request = Json::parse(R"({"itemId":"fc","threadId":"t","turnId":"u","startedAtMs":1})");
  EXPECT_EQ(approval_subject("item/fileChange/requestApproval", request, announced).summary, "a.txt, b.txt");
  EXPECT_EQ(approval_subject("item/fileChange/requestApproval", Json::parse(R"({"itemId":"other"})"), announced).summary,
            "");
  announced.complete(Json::parse(R"({"type":"fileChange","id":"fc"})"));
  EXPECT_EQ(approval_subject("item/fileChange/requestApproval", request, announced).summary, "");
  // Bounded: the oldest announcements go first.
  for (std::size_t i = 0; i <= AnnouncedFileChanges::kMaxItems; ++i)
    announced.announce(
        Json{{"type", "fileChange"}, {"id", std::to_string(i)}, {"changes", Json::array({{{"path", "p"}}})}});
  // The loop announces ids 0 to kMaxItems, one more than fit, so exactly the first is pushed out
  // and the last is still there.
  EXPECT_EQ(announced.paths_of("0"), std::nullopt);
  EXPECT_EQ(announced.paths_of(std::to_string(AnnouncedFileChanges::kMaxItems)), "p");
}

// A delta of blanks alone is dropped. Other output arrives as a successful ToolResult, and a
// started command as its ToolUse, in the order they were emitted.
TEST(CodexMapping, OutputDeltaAndStartedItem) {
  auto [sender, receiver] = make_event_queue();
  emit_output_delta(Json{{"delta", "   "}}, sender);
  EXPECT_EQ(receiver.size(), 0u);
  emit_output_delta(Json{{"delta", "line"}}, sender);
  emit_item_started(Json::parse(R"({"item":{"type":"commandExecution","command":"make"}})"), sender);
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolResult{"line", true}));
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ToolUse{"Bash", {{"command", "make"}}}));
}

// A failure without a message gets a general text. A status that is not known counts as completed,
// and null in place of the turn object is accepted.
TEST(CodexMapping, TurnOutcomes) {
  EXPECT_EQ(turn_outcome("failed", Json::object()), TurnOutcome::failed("codex turn failed"));
  EXPECT_EQ(turn_outcome("failed", Json::parse(R"({"error":{"message":"boom"}})")), TurnOutcome::failed("boom"));
  EXPECT_EQ(turn_outcome("interrupted", Json()), TurnOutcome::interrupted());
  EXPECT_EQ(turn_outcome("whatever", Json()), TurnOutcome::completed());
}

TEST(CodexTransport, ReplyIdsAndClassification) {
  Transport transport;
  std::vector<std::future<Reply>> replies;
  // Ids start at 1 and the futures at index 0, so the reply to id n is found in replies[n - 1].
  for (std::int64_t id = 1; id <= 6; ++id) {
    auto waiter = std::make_shared<std::promise<Reply>>();
    replies.push_back(waiter->get_future());
    transport.register_request(id, PendingRequest{waiter, false, nullptr});
  }
  auto [sender, receiver] = make_event_queue();
  std::optional<TurnTokens> usage;
  const char* lines[] = {
      R"({"id":"3","result":1})",        // string id 3
      R"({"id":"+4","result":2})",       // plus sign
      R"({"id":1.0,"result":3})",        // a float answers nothing
      R"({"id":"5 ","result":3})",       // trailing space answers nothing
      R"({"id":5,"error":null})",        // null error still fails
      R"({"id":6,"error":{"c":1},"result":1})",
      R"({"id":1,"method":7})",          // non-string method: a reply to 1
      R"({"id":9,"method":"x/y","result":1})",  // a server request
  };
  // Every line is routed before any future is read, because get() blocks until its promise is set.
  for (const char* line : lines) route_line(transport, line, sender, usage);
  // An id sent as a string still finds its numeric request. The float 1.0 and "5 " must not, or
  // requests 1 and 5 would have received 3 instead of the values checked below.
  EXPECT_EQ(std::get<Json>(replies[2].get()), 1);
  EXPECT_EQ(std::get<Json>(replies[3].get()), 2);
  EXPECT_EQ(std::get<ReplyFailure>(replies[4].get()).text, "jsonrpc error: null");
  // The presence of "error" decides, even when it is null or a result stands beside it.
  EXPECT_EQ(std::get<ReplyFailure>(replies[5].get()).text, R"(jsonrpc error: {"c":1})");
  // A reply with neither result nor error succeeds with null.
  EXPECT_TRUE(std::get<Json>(replies[0].get()).is_null());
  // No line names id 2, so its future must still be waiting; the zero wait checks that without
  // blocking.
  EXPECT_EQ(replies[1].wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // A string method makes the line a request from the server even though it also has a result. An
  // unfamiliar method serves as the tool name, with an empty summary.
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::ApprovalRequest{"9", "x/y", ""}));
}

// Usage arrives in a message of its own before the turn ends. It is held in the caller's variable,
// emits no event, and is cleared once a completed turn has taken it, so the second turn reports
// none instead of counting the same tokens twice.
TEST(CodexTransport, TurnCompletedUsesStoredUsageOnce) {
  Transport transport;
  auto [sender, receiver] = make_event_queue();
  std::optional<TurnTokens> usage;
  route_line(transport, R"({"method":"thread/tokenUsage/updated","params":{"usage":{"input_tokens":4,"output_tokens":2}}})",
             sender, usage);
  route_line(transport, R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})", sender, usage);
  route_line(transport, R"({"method":"turn/completed","params":{}})", sender, usage);
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::TurnDone{TurnOutcome::completed(), TurnTokens{4, 2}}));
  EXPECT_EQ(*receiver.try_receive(), SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
}

}  // namespace
}  // namespace tolvar::host::session::codex
