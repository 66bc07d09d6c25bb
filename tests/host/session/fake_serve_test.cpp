// A whole run on one session against each scripted base: turns answered by
// their text in whatever order and as often as they come, a consult on a
// read-only fork between them answered by its text, and a file the base's
// tools wrote landing in the workspace.

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_base.hpp"
#include "host/factory.hpp"
#include "host/session/open.hpp"

namespace tolvar::host::session {
namespace {

using Json = nlohmann::json;
using testing::FakeDir;
using testing::ScopedEnv;

// A section of the script: the turns whose text holds `key` get `reply`.
struct Answer {
  std::string key;
  std::string reply;
  bool writes = false;  // the turn also writes kWrittenPath
};

// In script order; the run below asks for them in another order.
const std::vector<Answer> kAnswers = {
    {"CONSULT", "the review finds the work sound"},
    {"RESEARCH", "three sources \"agree\"", true},
    {"BACKEND", "the server is built"},
};

const std::string kWrittenPath = "notes/research.md";
const std::string kWrittenText = "# Research\n- one source\n";
const std::string kWriteCommand = "write " + kWrittenPath + " # Research\\n- one source\\n\n";

std::string send(const Json& message) { return "send " + message.dump() + "\n"; }

// Every section of a script, in kAnswers order; `section` writes one.
template <typename Section>
std::string sections(Section section) {
  std::string script;
  for (const auto& a : kAnswers) script += section(a);
  return script;
}

// The text of the answer to one turn, which must complete.
std::string answer_to(BaseSession& session, const std::string& text) {
  session.send_turn(text);
  const auto events = testing::collect_turn(session);
  std::string reply;
  for (const auto& ev : events)
    if (const auto* t = std::get_if<event::Text>(&ev)) reply += t->text;
  const auto* done = events.empty() ? nullptr : std::get_if<event::TurnDone>(&events.back());
  EXPECT_TRUE(done && done->outcome == TurnOutcome::completed()) << "turn: " << text;
  return reply;
}

// The run: a work turn, a research turn, a consult on a fork, and a rework
// turn picking the first section again.
void run_turns(BaseSession& session, const FakeDir& fake) {
  EXPECT_EQ(answer_to(session, "Phase BACKEND: build the server"), kAnswers[2].reply);
  EXPECT_EQ(answer_to(session, "Phase RESEARCH: look around"), kAnswers[1].reply);
  {
    auto fork = session.fork();
    EXPECT_EQ(answer_to(*fork, "As the reviewer seat, CONSULT on the work"), kAnswers[0].reply);
    fork->end();
  }
  EXPECT_EQ(answer_to(session, "Rework BACKEND after the review"), kAnswers[2].reply);
  EXPECT_EQ(test_support::read_file(fake.workspace() / kWrittenPath), kWrittenText);
}

// True when the n-th start of the fake read a line holding `text`.
bool start_read(const FakeDir& fake, int run, const std::string& text) {
  for (const auto& line : fake.input(run))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class FakeServeTest : public ::testing::Test {
 protected:
  FakeServeTest() { std::filesystem::create_directories(home_); }
  test_support::TempDir temp_;
  std::filesystem::path home_ = temp_.path() / "home";
  ScopedEnv home_env_{"HOME", home_.string()};
};

// The app server's messages answering one turn, each naming the turn's thread.
std::string codex_section(const Answer& a) {
  auto delta = testing::codex_peer("item/agentMessage/delta");
  delta["params"]["delta"] = a.reply;
  std::string lines = "== on " + a.key + "\n" + testing::reply_peer("turn/start reply") +
                      (a.writes ? kWriteCommand : "") + send(delta) + send(testing::codex_peer("turn/completed"));
  const std::string sample_thread = R"("threadId":"th-1")";
  for (auto at = lines.find(sample_thread); at != std::string::npos; at = lines.find(sample_thread, at))
    lines.replace(at, sample_thread.size(), R"("threadId":{{params.threadId}})");
  return lines;
}

TEST_F(FakeServeTest, CodexAppServerAnswersTurnsAndForkByText) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py"));
  ScopedEnv timeout("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "120");
  FakeDir fake(R"(== *
expect method=initialize
send {"id":{{id}},"result":{"userAgent":"fake"}}
expect method=initialized
expect method=thread/start
)" + testing::reply_peer("thread/start reply") + "serve params.input.0.text\n" +
               "== method =thread/fork\n" + testing::reply_peer("thread/fork reply") + sections(codex_section));
  auto session = session_for(std::nullopt, "codex", fake.workspace(), "", false);
  run_turns(*session, fake);
  session->end();
  // The consult went to the fork's thread on the same app server.
  EXPECT_TRUE(start_read(fake, 1, R"("method":"thread/fork","params":{"approvalPolicy":"never")"));
  const auto input = fake.input();
  EXPECT_TRUE(std::any_of(input.begin(), input.end(), [](const std::string& line) {
    return line.find("CONSULT on the work") != std::string::npos &&
           line.find(R"("threadId":"th-fork")") != std::string::npos;
  }));
  EXPECT_TRUE(fake.input(2).empty());
}

// Claude's stream-json answer to one turn.
std::string claude_section(const Answer& a) {
  const Json delta = {{"type", "stream_event"},
                      {"event", {{"type", "content_block_delta"},
                                 {"index", 0},
                                 {"delta", {{"type", "text_delta"}, {"text", a.reply}}}}}};
  const Json assistant = {
      {"type", "assistant"},
      {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", a.reply}}})}}}};
  const Json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", a.reply}};
  return "== on " + a.key + "\n" + (a.writes ? kWriteCommand : "") + send(delta) + send(assistant) + send(result);
}

TEST_F(FakeServeTest, ClaudeStreamAnswersTurnsAndForkByText) {
  {
    // The program is taken once per process: as the plain name it resolves
    // through TOLVAR_CLAUDE_BIN at every start.
    ScopedEnv unset("TOLVAR_CLAUDE_BIN", nullptr);
    ASSERT_EQ(host::claude_program(), "claude");
  }
  ScopedEnv bin("TOLVAR_CLAUDE_BIN", testing::fixture("fake_lines.py"));
  FakeDir fake("== *\nserve message.content\n" + sections(claude_section));
  auto session = session_for(std::nullopt, "claude-code", fake.workspace(), "", false);
  run_turns(*session, fake);
  session->end();
  // The consult went to the fork's own start, which resumed the conversation.
  const auto fork_log = fake.log(2);
  ASSERT_FALSE(fork_log.empty());
  EXPECT_NE(fork_log[0].find("--fork-session"), std::string::npos) << fork_log[0];
  EXPECT_TRUE(start_read(fake, 2, "CONSULT"));
  EXPECT_FALSE(start_read(fake, 1, "CONSULT"));
}

// OpenCode's events answering one prompt, with part ids fresh for each answer.
std::string opencode_section(const Answer& a) {
  const Json part = {{"type", "message.part.updated"},
                     {"properties",
                      {{"part",
                        {{"id", "prt_{{seq}}"},
                         {"messageID", "msg_{{seq}}"},
                         {"sessionID", "{{session}}"},
                         {"type", "text"},
                         {"text", a.reply}}}}}};
  const Json idle = {{"type", "session.status"},
                     {"properties", {{"sessionID", "{{session}}"}, {"status", {{"type", "idle"}}}}}};
  return "== POST /session/*/prompt_async ~" + a.key + "\n" + (a.writes ? kWriteCommand : "") + "event " +
         part.dump() + "\nevent " + idle.dump() + "\n";
}

TEST_F(FakeServeTest, OpenCodeServerAnswersPromptsAndForkByText) {
  ScopedEnv bin("TOLVAR_OPENCODE_BIN", testing::fixture("fake_opencode.py"));
  FakeDir fake(sections(opencode_section));
  auto session = session_for(std::nullopt, "opencode", fake.workspace(), "", false);
  run_turns(*session, fake);
  session->end();
  // The consult was the fork's prompt, on the fork's own server-side session.
  std::ifstream in(fake.path() / "opencode.log");
  std::vector<std::string> prompted;
  for (std::string line; std::getline(in, line);) {
    const auto request = Json::parse(line);
    const std::string path = request["path"];
    if (request["body"].get<std::string>().find("CONSULT") != std::string::npos) prompted.push_back(path);
  }
  EXPECT_EQ(prompted, std::vector<std::string>{"/session/ses_2/prompt_async"});
}

}  // namespace
}  // namespace tolvar::host::session
