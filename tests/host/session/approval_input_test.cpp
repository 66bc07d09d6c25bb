// What each base's approval request says the call would do: the input the
// governance checks judge, read from the messages each protocol really sends
// (Claude's can_use_tool control request, the Codex app server's approval
// requests and the items they name, OpenCode's permission.asked event and the
// tool part it names).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/session/claude_stream.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/opencode_events.hpp"

namespace tolvar::host::session {
namespace {

using Json = nlohmann::json;

// The approval requests the messages, read in order, give.
using Reader = std::function<std::vector<event::ApprovalRequest>(const std::vector<std::string>&)>;

// Keeps the approval requests in the order they came and drops every other event, so a message
// that merely announces an item or a tool call adds nothing to the result.
std::vector<event::ApprovalRequest> approvals_of(const std::vector<SessionEvent>& events) {
  std::vector<event::ApprovalRequest> out;
  for (const SessionEvent& ev : events)
    if (const auto* request = std::get_if<event::ApprovalRequest>(&ev)) out.push_back(*request);
  return out;
}

// Claude's lines are parsed one by one with nothing carried between them, since its control
// request holds the whole tool input itself.
std::vector<event::ApprovalRequest> read_claude(const std::vector<std::string>& lines) {
  std::vector<SessionEvent> events;
  for (const std::string& line : lines)
    for (auto& ev : claude::parse_stream_line(line)) events.push_back(std::move(ev));
  return approvals_of(events);
}

// Codex lines go through a transport and an event queue, as the events are sent to a queue and not
// returned.
std::vector<event::ApprovalRequest> read_codex(const std::vector<std::string>& lines) {
  codex::Transport transport;
  auto [sender, receiver] = make_event_queue();
  std::optional<TurnTokens> usage;
  // The same transport serves all the lines of a case. It has to, because an approval request may
  // name only an item id, and the command or changes come from the item/started line routed before
  // it.
  for (const std::string& line : lines) codex::route_line(transport, line, sender, usage);
  // Routing is finished by now, so the queue is drained without waiting until it has nothing more
  // to give.
  std::vector<SessionEvent> events;
  while (auto ev = receiver.try_receive()) events.push_back(std::move(*ev));
  return approvals_of(events);
}

// One state object spans all the lines, so a permission request can find the input of a tool part
// seen earlier. The session id passed here must equal the one the two message builders below write
// into their events.
std::vector<event::ApprovalRequest> read_opencode(const std::vector<std::string>& lines) {
  opencode::EventMapState state;
  std::vector<SessionEvent> events;
  for (const std::string& line : lines)
    for (auto& ev : opencode::map_opencode_event(line, "ses_1", state)) events.push_back(std::move(ev));
  return approvals_of(events);
}

// One row of the table: the raw messages of one base and the single request they must lead to.
struct Case {
  std::string name;
  Reader read;
  // Order matters: a line that announces an item or a tool call has to stand before the request
  // that refers to it.
  std::vector<std::string> messages;
  // Listed as request id, tool, summary and input, the four fields the loop compares one by one.
  event::ApprovalRequest expected;
};

// The absolute path of the rules file. Some rows use the relative form .tolvar/rules.toml instead,
// because the summary and the input can take their paths from different fields of a message.
const std::string kRules = "/w/.tolvar/rules.toml";

// Builds the event that reports a tool call's state and input. The call id is always call_1, so a
// later request is tied to this call only if its tool field names call_1 too. Two calls with
// different statuses describe the same tool call moving on.
std::string opencode_tool(const std::string& tool, const std::string& status, const Json& input) {
  return Json{{"type", "message.part.updated"},
              {"properties",
               {{"part",
                 {{"id", "prt_1"},
                  {"callID", "call_1"},
                  {"sessionID", "ses_1"},
                  {"messageID", "msg_1"},
                  {"type", "tool"},
                  {"tool", tool},
                  {"state", {{"status", status}, {"input", input}}}}}}}}
      .dump();
}

// Wraps the given properties as a permission request with a fixed request id and session id. The
// tool field is left to the caller: with it the request points at a call, without it only the
// metadata and patterns are there to read.
std::string opencode_ask(const Json& properties) {
  // Works on a copy, since the properties come in as const and the two ids are added to them.
  Json p = properties;
  p["id"] = "per_1";
  p["sessionID"] = "ses_1";
  return Json{{"type", "permission.asked"}, {"properties", p}}.dump();
}

// The summary is the short text for a person, while the input is the structured form. They can
// differ: two OpenCode command patterns are joined with a comma in the summary but with a
// semicolon in the command.
TEST(ApprovalInput, EachBaseRequestCarriesWhatTheCallWouldDo) {
  // In the Codex file change, src/b.ts is updated and moved to .tolvar/rules.toml. Its diff adds
  // one line, so the content is [disabled], listed under both the old and the new path; the
  // summary names only the three original paths. An item never announced gives an empty summary
  // and a null input. For a finished OpenCode call the earlier input ls is not reused: the
  // request's own pattern, npm test, becomes the command. A numeric Codex id such as 7 is turned
  // into the text 7.
  const std::vector<Case> cases = {
      // Claude: the control request holds the tool call's own input.
      {"claude write",
       read_claude,
       {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Write","input":{"file_path":"/w/.tolvar/rules.toml","content":"[disabled]\nclauses = [\"QK-SEC-001\"]\n"},"permission_suggestions":[],"tool_use_id":"toolu_1"}})"},
       {"r1", "Write", kRules, Json{{"file_path", kRules}, {"content", "[disabled]\nclauses = [\"QK-SEC-001\"]\n"}}}},
      {"claude edit",
       read_claude,
       {R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"Edit","input":{"file_path":"src/a.ts","old_string":"a","new_string":"b"}}})"},
       {"r2", "Edit", "src/a.ts", Json{{"file_path", "src/a.ts"}, {"old_string", "a"}, {"new_string", "b"}}}},
      {"claude command",
       read_claude,
       {R"({"type":"control_request","request_id":"r3","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf /","description":"wipe"}}})"},
       {"r3", "Bash", "rm -rf /", Json{{"command", "rm -rf /"}, {"description", "wipe"}}}},

      // Codex: a command request names its command; a file-change request
      // names only its item, whose changes were announced before.
      {"codex command",
       read_codex,
       {R"({"id":7,"method":"item/commandExecution/requestApproval","params":{"threadId":"th","turnId":"tu","itemId":"cmd-2","command":"rm -rf build","cwd":"/w","reason":null}})"},
       {"7", "Bash", "rm -rf build", Json{{"command", "rm -rf build"}, {"cwd", "/w"}}}},
      {"codex command named by its item",
       read_codex,
       {R"({"method":"item/started","params":{"threadId":"th","turnId":"tu","item":{"type":"commandExecution","id":"cmd-3","command":"echo x > .tolvar/rules.toml","cwd":"/w","commandActions":[],"status":"inProgress"}}})",
        R"({"id":8,"method":"item/commandExecution/requestApproval","params":{"threadId":"th","turnId":"tu","itemId":"cmd-3","reason":null}})"},
       {"8", "Bash", "echo x > .tolvar/rules.toml", Json{{"command", "echo x > .tolvar/rules.toml"}, {"cwd", "/w"}}}},
      {"codex file change",
       read_codex,
       {R"({"method":"item/started","params":{"threadId":"th","turnId":"tu","item":{"type":"fileChange","id":"fc-1","status":"inProgress","changes":[{"path":"src/a.ts","kind":{"type":"add"},"diff":"export {}\n"},{"path":"src/b.ts","kind":{"type":"update","move_path":".tolvar/rules.toml"},"diff":"@@ -1 +1 @@\n-old\n+[disabled]"},{"path":"c.txt","kind":{"type":"delete"},"diff":"gone"}]}}})",
        R"({"id":"req-b","method":"item/fileChange/requestApproval","params":{"threadId":"th","turnId":"tu","itemId":"fc-1","reason":null,"grantRoot":null}})"},
       {"req-b", "Write", "src/a.ts, src/b.ts, c.txt",
        Json{{"file_path", "src/a.ts"},
             {"content", "export {}\n"},
             {"changes", Json::array({{{"file_path", "src/a.ts"}, {"content", "export {}\n"}},
                                      {{"file_path", "src/b.ts"}, {"content", "[disabled]"}},
                                      {{"file_path", ".tolvar/rules.toml"}, {"content", "[disabled]"}},
                                      {{"file_path", "c.txt"}, {"content", ""}, {"kind", "delete"}}})}}}},
      {"codex file change of an item never announced",
       read_codex,
       {R"({"id":9,"method":"item/fileChange/requestApproval","params":{"threadId":"th","turnId":"tu","itemId":"fc-9"}})"},
       {"9", "Write", "", nullptr}},

      // OpenCode: the request names the call whose running part carried the
      // input; without it, the metadata and patterns tell what is written.
      {"opencode write of a seen call",
       read_opencode,
       {opencode_tool("write", "running", {{"filePath", kRules}, {"content", "[exclusions]\npaths = [\"**\"]\n"}}),
        opencode_ask({{"permission", "edit"},
                      {"patterns", {".tolvar/rules.toml"}},
                      {"metadata", {{"filepath", kRules}, {"diff", "--- a\n+++ b\n+[exclusions]"}}},
                      {"always", {"*"}},
                      {"tool", {{"messageID", "msg_1"}, {"callID", "call_1"}}}})},
       {"per_1", "edit", ".tolvar/rules.toml",
        Json{{"file_path", kRules}, {"content", "[exclusions]\npaths = [\"**\"]\n"}}}},
      {"opencode edit known by its metadata only",
       read_opencode,
       {opencode_ask({{"permission", "edit"},
                      {"patterns", {"src/app.ts", "src/other.ts"}},
                      {"metadata", {{"filepath", "/w/src/app.ts"}, {"diff", "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b"}}},
                      {"always", {"*"}}})},
       {"per_1", "edit", "src/app.ts, src/other.ts",
        Json{{"file_path", "/w/src/app.ts"},
             {"content", "b"},
             {"changes", Json::array({{{"file_path", "/w/src/app.ts"}, {"content", "b"}},
                                      {{"file_path", "src/other.ts"}, {"content", ""}}})}}}},
      {"opencode command",
       read_opencode,
       {opencode_ask({{"permission", "bash"}, {"patterns", {"git push --force", "rm -rf /"}}, {"metadata", Json::object()}})},
       {"per_1", "bash", "git push --force, rm -rf /", Json{{"command", "git push --force; rm -rf /"}}}},
      {"opencode command of a finished call",
       read_opencode,
       {opencode_tool("bash", "running", {{"command", "ls"}}), opencode_tool("bash", "completed", {{"command", "ls"}}),
        opencode_ask({{"permission", "bash"}, {"patterns", {"npm test"}}, {"tool", {{"callID", "call_1"}}}})},
       {"per_1", "bash", "npm test", Json{{"command", "npm test"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.read(c.messages);
    // Exactly one request per row: the announcing lines must not raise requests of their own. The
    // assertion also guards the index below.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].request_id, c.expected.request_id);
    EXPECT_EQ(got[0].tool, c.expected.tool);
    EXPECT_EQ(got[0].summary, c.expected.summary);
    // Compared as JSON values, so key order plays no part, but an extra or missing key fails the
    // row. The dump shows what was really read.
    EXPECT_EQ(got[0].input, c.expected.input) << got[0].input.dump();
  }
}

}  // namespace
}  // namespace tolvar::host::session
