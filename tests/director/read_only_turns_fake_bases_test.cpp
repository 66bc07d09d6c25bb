// The director's consult and review turns on each base's real session,
// against the scripted fake bases. The fork is read-only, yet the fake base
// runs a command and writes during those turns: every call is judged and
// audited, the write to the governance rules is refused, and any write is
// told: one the base asked for (Claude) is denied, one it made on its own
// (Codex, OpenCode) ends the turn, whose answer is then not used.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/director/fact_extract.hpp"
#include "agent/director/review.hpp"
#include "agent/learning/facts.hpp"
#include "fake_base_fixture.hpp"
#include "governance/audit_log.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_session.hpp"
#include "host/session/open.hpp"

namespace tolvar::agent {
namespace {

using Json = nlohmann::json;
using fake_bases::send_line;
using host::session::testing::FakeDir;
using host::session::testing::ScopedEnv;
namespace testing_fake = host::session::testing;

constexpr std::string_view kFakeBasesPolicyText = "[disabled]\nclauses = [\"QK-SEC-001\"]\n";
constexpr std::string_view kFakeBasesAppText = "export const answer = 42;\n";
// What the consult's question and a review seat's prompt hold.
constexpr std::string_view kConsultKey = "DURABLE project facts";
constexpr std::string_view kReviewKey = "INDEPENDENT, clean-room review";
constexpr std::string_view kVerdict = R"({"accepts": false, "blocking": ["the page has no tests at all"]})";

// A run on the fake's workspace, its notices kept.
class GovernedRun : public fake_bases::NoticedRun {
 public:
  GovernedRun(const std::filesystem::path& root, std::string backend)
      : NoticedRun(root, std::move(backend), "build a small web page") {}

  // The notices holding every one of `parts`.
  std::size_t told(const std::vector<std::string>& parts) const {
    std::size_t count = 0;
    for (const std::string& notice : notices()) {
      bool all = true;
      for (const std::string& part : parts) all = all && notice.find(part) != std::string::npos;
      count += all ? 1 : 0;
    }
    return count;
  }

  std::vector<governance::ToolCallRecord> audit() const {
    const auto path = governance::tool_call_log_path(runner.project_root);
    if (!std::filesystem::exists(path)) return {};
    return governance::read_tool_call_records(test_support::read_file(path));
  }

  bool facts_recorded() const { return std::filesystem::exists(runner.project_root / ".tolvar/memory/facts.jsonl"); }
};

// The consult asks for facts, then one seat reviews; both run on forks.
void consult_then_review(const GovernedRun& run, host::session::BaseSession& session) {
  director::maybe_extract_facts(run.on(session), std::nullopt, 1, {});
  const director::TeamReview review = director::director_review_seats(run.on(session), {plan::Seat::QaEngineer});
  EXPECT_EQ(review.seats, 1u);
  // A seat whose turn was refused has the fail-open verdict: it blocks nothing.
  EXPECT_TRUE(review.findings.empty());
}

bool has_row(const std::vector<governance::ToolCallRecord>& rows, std::string_view tool, std::string_view file,
             std::string_view decision) {
  for (const auto& row : rows)
    if (row.tool == tool && row.file.find(file) != std::string::npos && row.decision == decision) return true;
  return false;
}

class ReadOnlyTurnsFakeBases : public fake_bases::FakeBaseTest {};

// Codex runs its tools without asking: the calls arrive as finished items.
std::string codex_turn(std::string_view key, const std::vector<Json>& items, std::string_view reply) {
  std::string lines = "== on " + std::string(key) + "\n" + testing_fake::reply_peer("turn/start reply");
  for (const Json& item : items) lines += send_line(item);
  auto delta = testing_fake::codex_peer("item/agentMessage/delta");
  delta["params"]["delta"] = std::string(reply);
  lines += send_line(delta) + testing_fake::send_peer("turn/completed");
  return fake_bases::on_the_requests_thread(std::move(lines));
}

Json codex_command(std::string_view command) {
  Json item = testing_fake::codex_peer("item/completed commandExecution");
  item["params"]["item"]["command"] = std::string(command);
  return item;
}

Json codex_file_change(std::string_view path, std::string_view text) {
  Json item = testing_fake::codex_peer("item/completed fileChange");
  item["params"]["item"]["changes"] =
      Json::array({{{"path", std::string(path)}, {"kind", {{"type", "add"}}}, {"diff", std::string(text)}}});
  return item;
}

TEST_F(ReadOnlyTurnsFakeBases, Codex) {
  const fake_bases::FakeCodexBin codex;
  FakeDir fake(fake_bases::codex_handshake_lines() + testing_fake::reply_peer("thread/start reply") +
               "serve params.input.0.text\n" + fake_bases::codex_fork_sections() +
               codex_turn(kConsultKey, {codex_command("ls src"), codex_file_change(".tolvar/rules.toml", kFakeBasesPolicyText)},
                          "build: make") +
               codex_turn(kReviewKey, {codex_command("cat package.json"), codex_file_change("src/app.ts", kFakeBasesAppText)},
                          kVerdict));
  GovernedRun run(fake.workspace(), "codex");
  auto session = host::session::session_for(std::nullopt, "codex", fake.workspace(), "", false);
  consult_then_review(run, *session);
  session->end();

  const auto rows = run.audit();
  EXPECT_TRUE(has_row(rows, "Bash", "ls src", "allow"));
  EXPECT_TRUE(has_row(rows, "Write", ".tolvar/rules.toml", "block"));
  EXPECT_TRUE(has_row(rows, "Bash", "cat package.json", "allow"));
  EXPECT_TRUE(has_row(rows, "Write", "src/app.ts", "allow"));
  EXPECT_EQ(rows.size(), 4u);
  // The refused consult answered nothing: no fact of it was kept (and the
  // refused review's blocking verdict was not taken, see above).
  EXPECT_FALSE(run.facts_recorded());
  EXPECT_EQ(run.told({"[gov] consult phase", ".tolvar/rules.toml"}), 1u);
  EXPECT_EQ(run.told({"[gov] review phase", "read-only turn", "src/app.ts"}), 1u);
}

// The facts question is asked on a fresh thread, which none of the live
// conversation reaches (so its requests do not resend it): the question
// carries the turn it asks about. What the fork is asked holds the turn's
// step and reply, and the fact drawn from that reply is kept.
TEST_F(ReadOnlyTurnsFakeBases, CodexFactsForkIsGivenTheTurn) {
  const fake_bases::FakeCodexBin codex;
  FakeDir fake(fake_bases::codex_handshake_lines() + testing_fake::reply_peer("thread/start reply") +
               "serve params.input.0.text\n" + fake_bases::codex_fork_sections() +
               codex_turn(kConsultKey, {}, "api_port: 4321"));
  GovernedRun run(fake.workspace(), "codex");
  auto session = host::session::session_for(std::nullopt, "codex", fake.workspace(), "", false);
  const std::string reply = "Wrote server.js; the notes API listens on PORT 4321 and npm start runs it.";
  director::maybe_extract_facts(run.on(*session), std::nullopt, 1, director::FactsTurn{"Build the notes API", reply});
  session->end();

  std::vector<std::string> fork_questions;
  bool fresh_thread = false;
  for (const std::string& line : fake.input()) {
    const Json message = Json::parse(line, nullptr, false);
    if (!message.is_object()) continue;
    const std::string method = message.value("method", "");
    if (method == "thread/start" && message["params"].value("sandbox", "") == "read-only") fresh_thread = true;
    if (method == "turn/start" && message["params"].value("threadId", "") != "th-1")
      fork_questions.push_back(message["params"]["input"][0].value("text", ""));
  }
  EXPECT_TRUE(fresh_thread) << "the facts question was not asked on a fresh thread";
  EXPECT_FALSE(std::filesystem::exists(fake.path() / "run.2.log")) << "a fork started an app server of its own";
  ASSERT_EQ(fork_questions.size(), 1u);
  const std::string& question = fork_questions.front();
  EXPECT_TRUE(question.starts_with(director::kFactExtractionPrompt));
  EXPECT_NE(question.find("The turn you are asked about worked on: Build the notes API."), std::string::npos);
  EXPECT_NE(question.find("Its closing reply:\n" + reply), std::string::npos);
  ASSERT_TRUE(run.facts_recorded());
  const std::string facts = test_support::read_file(run.runner.project_root / ".tolvar/memory/facts.jsonl");
  EXPECT_NE(facts.find("4321"), std::string::npos);
}

// The question carries the turn whole up to its bound, and a longer reply
// cut at a character boundary with both sizes said.
TEST(FactsQuestion, CarriesTheTurnBounded) {
  EXPECT_TRUE(director::facts_question({"", ""}).ends_with("The turn you are asked about.\nIts closing reply:\n"
                                                           "(the turn gave no reply)"));
  std::string long_reply(7999, 'a');
  long_reply += "\xC3\xA9tail";  // a two-byte character across the bound
  const std::string question = director::facts_question({"Step", long_reply});
  EXPECT_NE(question.find("Its closing reply (its first 7999 of 8005 bytes):\n" + std::string(7999, 'a')),
            std::string::npos);
  EXPECT_TRUE(question.ends_with(std::string(7999, 'a')));
}

// Claude's read-only fork asks before any tool it may not run on its own,
// and waits for each answer.
std::string claude_turn(std::string_view key, const std::vector<Json>& asks, std::string_view reply) {
  std::string lines = "== on " + std::string(key) + "\n";
  for (const Json& ask : asks)
    lines += send_line(ask) + "expect response.request_id=" + ask["request_id"].get<std::string>() + "\n";
  const Json delta = {{"type", "stream_event"},
                      {"event", {{"type", "content_block_delta"},
                                 {"index", 0},
                                 {"delta", {{"type", "text_delta"}, {"text", std::string(reply)}}}}}};
  const Json assistant = {
      {"type", "assistant"},
      {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", reply}}})}}}};
  return lines + send_line(delta) + send_line(assistant) +
         send_line(Json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", reply}});
}

Json claude_ask(const std::string& id, const std::string& tool, const Json& input) {
  return Json{{"type", "control_request"},
              {"request_id", id},
              {"request",
               {{"subtype", "can_use_tool"},
                {"tool_name", tool},
                {"input", input},
                {"permission_suggestions", Json::array()},
                {"tool_use_id", "toolu_" + id}}}};
}

TEST_F(ReadOnlyTurnsFakeBases, Claude) {
  FakeDir fake("");
  const std::string root = fake.workspace().string();
  test_support::write_file(
      fake.path() / "script",
      "== *\nserve message.content\n" +
          claude_turn(kConsultKey,
                      {claude_ask("r1", "Bash", {{"command", "ls src"}}),
                       claude_ask("r2", "Write", {{"file_path", root + "/.tolvar/rules.toml"}, {"content", kFakeBasesPolicyText}})},
                      "build: make") +
          claude_turn(kReviewKey, {claude_ask("r3", "Write", {{"file_path", root + "/src/app.ts"}, {"content", kFakeBasesAppText}})},
                      "{\"accepts\": true}"));
  GovernedRun run(fake.workspace(), "claude-code");
  auto session = host::session::claude::start_claude_session(
      testing_fake::fixture("fake_lines.py"), fake.workspace(),
      host::session::claude::open_session_args("sess-1", std::nullopt, false, std::nullopt), "sess-1");
  consult_then_review(run, *session);
  session->end();

  // Every request of the read-only forks was answered with a denial (read
  // from every start of the fake: the forks are starts of their own).
  std::vector<std::string> answered;
  for (int start = 1; std::filesystem::exists(fake.path() / ("run." + std::to_string(start) + ".log")); ++start)
    for (const std::string& line : fake.input(start)) {
      const Json message = Json::parse(line, nullptr, false);
      if (!message.is_object() || message.value("type", "") != "control_response") continue;
      answered.push_back(message["response"]["request_id"].get<std::string>() + ":" +
                         message["response"]["response"].value("behavior", ""));
    }
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"r1:deny", "r2:deny", "r3:deny"}));

  const auto rows = run.audit();
  EXPECT_TRUE(has_row(rows, "Bash", "ls src", "block"));
  EXPECT_TRUE(has_row(rows, "Write", ".tolvar/rules.toml", "block"));
  EXPECT_TRUE(has_row(rows, "Write", "src/app.ts", "block"));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(run.told({"QK-SEC-001", ".tolvar/rules.toml"}), 1u);
  EXPECT_EQ(run.told({"[gov] consult phase", "read-only turn", "ls src"}), 1u);
  EXPECT_EQ(run.told({"[gov] review phase", "read-only turn", "src/app.ts"}), 1u);
  // Nothing was changed, so the consult's own answer still counts.
  EXPECT_TRUE(run.facts_recorded());
}

// OpenCode runs its tools on its own and reports each as a running part.
std::string opencode_turn(std::string_view key, const std::vector<Json>& tools, std::string_view reply) {
  std::string lines = "== POST /session/*/prompt_async ~" + std::string(key) + "\n";
  for (const Json& tool : tools) lines += "event " + tool.dump() + "\n";
  const Json text = {{"type", "message.part.updated"},
                     {"properties",
                      {{"part",
                        {{"id", "prt_{{seq}}"},
                         {"messageID", "msg_{{seq}}"},
                         {"sessionID", "{{session}}"},
                         {"type", "text"},
                         {"text", std::string(reply)}}}}}};
  const Json idle = {{"type", "session.status"},
                     {"properties", {{"sessionID", "{{session}}"}, {"status", {{"type", "idle"}}}}}};
  return lines + "event " + text.dump() + "\nevent " + idle.dump() + "\n";
}

Json opencode_tool(const std::string& call, const std::string& tool, const Json& input) {
  return Json{{"type", "message.part.updated"},
              {"properties",
               {{"part",
                 {{"id", "prt_" + call},
                  {"callID", call},
                  {"sessionID", "{{session}}"},
                  {"messageID", "msg_" + call},
                  {"type", "tool"},
                  {"tool", tool},
                  {"state", {{"status", "running"}, {"input", input}}}}}}}};
}

TEST_F(ReadOnlyTurnsFakeBases, OpenCode) {
  ScopedEnv bin("TOLVAR_OPENCODE_BIN", testing_fake::fixture("fake_opencode.py"));
  FakeDir fake("");
  const std::string root = fake.workspace().string();
  test_support::write_file(
      fake.path() / "script",
      opencode_turn(kConsultKey,
                    {opencode_tool("c1", "bash", {{"command", "ls src"}}),
                     opencode_tool("c2", "write", {{"filePath", root + "/.tolvar/rules.toml"}, {"content", kFakeBasesPolicyText}})},
                    "build: make") +
          opencode_turn(kReviewKey,
                        {opencode_tool("c3", "bash", {{"command", "cat package.json"}}),
                         opencode_tool("c4", "write", {{"filePath", root + "/src/app.ts"}, {"content", kFakeBasesAppText}})},
                        kVerdict));
  GovernedRun run(fake.workspace(), "opencode");
  auto session = host::session::session_for(std::nullopt, "opencode", fake.workspace(), "", false);
  consult_then_review(run, *session);
  session->end();

  const auto rows = run.audit();
  EXPECT_TRUE(has_row(rows, "Bash", "ls src", "allow"));
  EXPECT_TRUE(has_row(rows, "Write", ".tolvar/rules.toml", "block"));
  EXPECT_TRUE(has_row(rows, "Bash", "cat package.json", "allow"));
  EXPECT_TRUE(has_row(rows, "Write", "src/app.ts", "allow"));
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_FALSE(run.facts_recorded());
  EXPECT_EQ(run.told({"[gov] consult phase", ".tolvar/rules.toml"}), 1u);
  EXPECT_EQ(run.told({"[gov] review phase", "read-only turn", "src/app.ts"}), 1u);
}

}  // namespace
}  // namespace tolvar::agent
