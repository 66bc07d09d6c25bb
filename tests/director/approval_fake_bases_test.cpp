// A phase turn on each base's real session, against the scripted fake base:
// in the auto tier the base asks approval to rewrite the governance policy
// and to write an ordinary file; tolvar denies the first (whatever the tier:
// the governance checks block it) and allows the second, in each protocol's
// own answer.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/continuous/phase_turn.hpp"
#include "fake_base_fixture.hpp"
#include "governance/audit_log.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_session.hpp"
#include "host/session/codex_session.hpp"
#include "host/session/opencode_session.hpp"

namespace tolvar::agent {
namespace {

using Json = nlohmann::json;
using fake_bases::send_line;
using host::session::testing::FakeDir;
namespace testing_fake = host::session::testing;

// Each test writes a script for the fake base to play, opens that protocol's session on the fake's
// workspace, drives one turn through AutoRun, and ends the session before reading what the fake
// recorded. The two texts here are the contents of the two writes asked for in all three tests.
// The answers are checked in each protocol's own form first. Then expect_policy_denial checks the
// audit log and the notices, which must come out the same whichever base asked.
constexpr std::string_view kPolicyText = "[disabled]\nclauses = [\"QK-SEC-001\"]\n[exclusions]\npaths = [\"**\"]\n";
constexpr std::string_view kAppText = "export const answer = 42;\n";

// A run in the auto tier on the fake's workspace, its notices kept.
class AutoRun : public fake_bases::NoticedRun {
 public:
  // The name given to NoticedRun is "codex" in all three tests. The protocol actually spoken comes
  // from the session handed to phase_turn.
  explicit AutoRun(const std::filesystem::path& root) : NoticedRun(root, "codex", "build a small web page") {}

  // Drives one phase turn to its end on `session`.
  void phase_turn(host::session::BaseSession& session) {
    // run_phase_turn gives back an optional failure, so nullopt means the turn reached its end.
    // Both idle windows are 30 seconds.
    const auto failure = continuous::run_phase_turn(on(session), state::Phase::Frontend, "Build the page.",
                                                    session::IdleWindows{std::chrono::seconds(30),
                                                                         std::chrono::seconds(30)});
    // EXPECT, not ASSERT: after a failed turn the test still ends its session and compares the
    // recorded answers, which helps to show where the exchange stopped.
    EXPECT_EQ(failure, std::nullopt);
  }

  // The audit rows of denied approval requests.
  std::vector<governance::ToolCallRecord> denials() const {
    // A log that was never written gives an empty list, so the caller reports a count of 0 instead
    // of failing on the read. Rows are picked by the start of their reason, so rows logged for
    // other reasons do not disturb the count.
    std::vector<governance::ToolCallRecord> out;
    const auto path = governance::tool_call_log_path(runner.project_root);
    if (!std::filesystem::exists(path)) return out;
    for (auto& row : governance::read_tool_call_records(test_support::read_file(path)))
      if (row.reason.starts_with("denied at the base's approval request")) out.push_back(row);
    return out;
  }
};

// Exactly one denial also proves that the write to src/app.ts was not denied. ASSERT_EQ returns
// from this helper only, which is why it returns void, and it keeps denials[0] from being read on
// an empty list.
void expect_policy_denial(const AutoRun& run) {
  const auto denials = run.denials();
  ASSERT_EQ(denials.size(), 1u);
  EXPECT_EQ(denials[0].clause, "QK-SEC-001");
  // Matched as a part of the path because Codex asks with a relative path, while the other two
  // tests put the workspace root in front of it.
  EXPECT_NE(denials[0].file.find(".tolvar/rules.toml"), std::string::npos) << denials[0].file;
  // Counting the notices catches both a denial that was never told and one told twice.
  std::size_t told = 0;
  for (const auto& notice : run.notices())
    told += notice.starts_with("[gov] Denied the base's request, blocked by QK-SEC-001") ? 1 : 0;
  EXPECT_EQ(told, 1u);
}

class ApprovalFakeBases : public fake_bases::FakeBaseTest {};

TEST_F(ApprovalFakeBases, Codex) {
  // Not named again, but it lives until the test ends. open_codex_session is given no program to
  // start, unlike the calls that start the other two sessions.
  const fake_bases::FakeCodexBin codex;
  // Announces a file change under an item id. This is the one message that carries the path and
  // the text, so it has to come before the approval request for the same id.
  const auto file_change = [](const std::string& id, const std::string& path, std::string_view text) {
    return send_line(Json{{"method", "item/started"},
                     {"params",
                      {{"threadId", "th-1"},
                       {"turnId", "tu-1"},
                       {"item",
                        {{"type", "fileChange"},
                         {"id", id},
                         {"status", "inProgress"},
                         {"changes", Json::array({{{"path", path}, {"kind", {{"type", "add"}}}, {"diff", text}}})}}}}}});
  };
  // The request names just the item, with no path or content. Whoever answers must remember the
  // earlier item/started: request 11 points to fc-1, the policy file, and request 12 to fc-2, the
  // app file.
  const auto ask = [](int id, const std::string& item) {
    return send_line(Json{{"id", id},
                     {"method", "item/fileChange/requestApproval"},
                     {"params", {{"threadId", "th-1"}, {"turnId", "tu-1"}, {"itemId", item}, {"reason", nullptr}}}});
  };
  // Each request is followed by an expect on its own id, so the answers are tied to 11 and then
  // 12, and turn/completed comes after both. Without that last message the turn would have no
  // scripted end.
  FakeDir fake(fake_bases::codex_handshake_lines() + testing_fake::reply_peer("thread/start reply") +
               "expect method=turn/start\n" + testing_fake::reply_peer("turn/start reply") +
               file_change("fc-1", ".tolvar/rules.toml", kPolicyText) + ask(11, "fc-1") + "expect id=11\n" +
               file_change("fc-2", "src/app.ts", kAppText) + ask(12, "fc-2") + "expect id=12\n" +
               testing_fake::send_peer("turn/completed"));
  AutoRun run(fake.workspace());
  auto session = host::session::codex::open_codex_session(fake.workspace(), "", true);
  run.phase_turn(*session);
  session->end();
  const auto input = fake.input();
  // Six lines in all: four sent up to and including turn/start, then the two answers at indexes 4
  // and 5. The answers are compared as raw text, so key order and spacing count too.
  ASSERT_EQ(input.size(), 6u);
  EXPECT_EQ(input[4], R"({"id":11,"result":{"decision":"decline"}})");
  EXPECT_EQ(input[5], R"({"id":12,"result":{"decision":"accept"}})");
  expect_policy_denial(run);
}

TEST_F(ApprovalFakeBases, Claude) {
  // The script is written after the FakeDir exists because its requests hold absolute paths below
  // the workspace, and the workspace path is known only then.
  FakeDir fake("");
  const std::string root = fake.workspace().string();
  // Here the request itself carries the tool, the path and the content, so no earlier message has
  // to announce the write. The id also makes the tool use id: "r1" gives "toolu_r1".
  const auto ask = [](const std::string& id, const std::string& path, std::string_view text) {
    return send_line(Json{{"type", "control_request"},
                     {"request_id", id},
                     {"request",
                      {{"subtype", "can_use_tool"},
                       {"tool_name", "Write"},
                       {"input", {{"file_path", path}, {"content", text}}},
                       {"permission_suggestions", Json::array()},
                       {"tool_use_id", "toolu_" + id}}}});
  };
  // The second request goes out after the script has matched the answer to r1, and the result
  // message that ends the turn follows the answer to r2.
  test_support::write_file(fake.path() / "script",
                           "== *\nexpect type=user\n" + ask("r1", root + "/.tolvar/rules.toml", kPolicyText) +
                               "expect response.request_id=r1\n" + ask("r2", root + "/src/app.ts", kAppText) +
                               "expect response.request_id=r2\n" +
                               send_line(Json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}}));
  AutoRun run(fake.workspace());
  // The same session id goes into the command line arguments and into the session object, so the
  // two must be changed together.
  auto session = host::session::claude::start_claude_session(
      testing_fake::fixture("fake_lines.py"), fake.workspace(),
      host::session::claude::open_session_args("sess-1", std::nullopt, true, std::nullopt), "sess-1");
  run.phase_turn(*session);
  session->end();
  const auto input = fake.input();
  // One user message and the two answers. The answers are parsed, not compared as text, and they
  // nest: the outer response holds the request_id, the inner one the behavior.
  ASSERT_EQ(input.size(), 3u);
  const Json first = Json::parse(input[1]);
  const Json second = Json::parse(input[2]);
  EXPECT_EQ(first["response"]["request_id"], "r1");
  EXPECT_EQ(first["response"]["response"]["behavior"], "deny");
  EXPECT_EQ(second["response"]["request_id"], "r2");
  EXPECT_EQ(second["response"]["response"]["behavior"], "allow");
  expect_policy_denial(run);
}

TEST_F(ApprovalFakeBases, OpenCode) {
  // The one session of the run, as the fake names it: a section answering a
  // permission reply has no session in its path, so its events cannot use
  // the path's.
  static constexpr const char* kOpenCodeSession = "ses_{{n}}";
  FakeDir fake("");
  const std::string root = fake.workspace().string();
  // The running tool part carries the content to be written. The permission event that follows has
  // an empty diff, so the text can be found only by way of the shared callID.
  const auto tool_part = [](const std::string& call, const std::string& path, std::string_view text) {
    return "event " +
           Json{{"type", "message.part.updated"},
                {"properties",
                 {{"part",
                   {{"id", "prt_" + call},
                    {"callID", call},
                    {"sessionID", kOpenCodeSession},
                    {"messageID", "msg_a"},
                    {"type", "tool"},
                    {"tool", "write"},
                    {"state", {{"status", "running"}, {"input", {{"filePath", path}, {"content", text}}}}}}}}}}
               .dump() +
           "\n";
  };
  // The pattern is relative to the workspace while the metadata path is absolute. The call must
  // match that of a tool_part sent before it.
  const auto ask = [](const std::string& id, const std::string& call, const std::string& pattern,
                      const std::string& path) {
    return "event " +
           Json{{"type", "permission.asked"},
                {"properties",
                 {{"id", id},
                  {"sessionID", kOpenCodeSession},
                  {"permission", "edit"},
                  {"patterns", {pattern}},
                  {"metadata", {{"filepath", path}, {"diff", ""}}},
                  {"always", {"*"}},
                  {"tool", {{"messageID", "msg_a"}, {"callID", call}}}}}}
               .dump() +
           "\n";
  };
  // Sections are keyed by the HTTP request that sets them off. The reply to per_1 releases the
  // second write, and the reply to per_2 releases the idle status that ends the turn, so a missing
  // answer stops the script there.
  test_support::write_file(
      fake.path() / "script",
      "== POST /session/*/prompt_async\n" + tool_part("call_1", root + "/.tolvar/rules.toml", kPolicyText) +
          ask("per_1", "call_1", ".tolvar/rules.toml", root + "/.tolvar/rules.toml") +
          "== POST /permission/per_1/reply\n" + tool_part("call_2", root + "/src/app.ts", kAppText) +
          ask("per_2", "call_2", "src/app.ts", root + "/src/app.ts") + "== POST /permission/per_2/reply\n" +
          "event " +
          Json{{"type", "session.status"},
               {"properties", {{"sessionID", kOpenCodeSession}, {"status", {{"type", "idle"}}}}}}
              .dump() +
          "\n");
  AutoRun run(fake.workspace());
  auto session = host::session::opencode::start_opencode_session(testing_fake::fixture("fake_opencode.py"),
                                                                 fake.workspace(), "build", std::nullopt, true, 20);
  run.phase_turn(*session);
  session->end();
  // The log holds one JSON request per line, and other requests are in it too. Only posts to a
  // permission path are kept, in order, so the comparison also catches an extra, missing or
  // swapped reply.
  std::vector<std::pair<std::string, std::string>> replies;
  std::ifstream log(fake.path() / "opencode.log");
  for (std::string line; std::getline(log, line);) {
    const Json request = Json::parse(line);
    const std::string path = request["path"];
    if (request["method"] == "POST" && path.starts_with("/permission/")) replies.emplace_back(path, request["body"]);
  }
  // The allowed write is answered with "once", although the request also offers an "always"
  // pattern, so the approval covers this request alone.
  EXPECT_EQ(replies, (std::vector<std::pair<std::string, std::string>>{
                         {"/permission/per_1/reply", R"({"reply":"reject"})"},
                         {"/permission/per_2/reply", R"({"reply":"once"})"}}));
  expect_policy_denial(run);
}

}  // namespace
}  // namespace tolvar::agent
