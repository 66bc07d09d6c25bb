// The OpenCode session against a scripted HTTP server with an event stream.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_base.hpp"
#include "host/session/opencode_session.hpp"

namespace tolvar::host::session::opencode {
namespace {

using Json = nlohmann::json;
using tolvar::host::session::testing::FakeDir;

// Passed as the program to launch, so the sessions below talk to this script in place of a real
// `opencode`.
const std::string kFake = tolvar::host::session::testing::fixture("fake_opencode.py");

// Fixes the agent to "build" and leaves the model unset unless a test names one. Tests that need
// no agent, another directory or another program call start_opencode_session directly. The
// time-out counts in seconds, as the "within 1s" message further down shows.
std::unique_ptr<BaseSession> start(const FakeDir& fake, bool auto_approve = false,
                                   std::optional<std::string> model = std::nullopt, std::uint64_t timeout = 20) {
  return start_opencode_session(kFake, fake.workspace(), "build", model, auto_approve, timeout);
}

// Reads the fake's request log afresh on each call, one JSON object per line, so the result holds
// what has been logged up to that moment. A log that does not exist yet gives an empty list; a
// line that is not valid JSON throws.
std::vector<Json> requests(const FakeDir& fake) {
  std::vector<Json> out;
  std::ifstream in(fake.path() / "opencode.log");
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

// Keeps log order, so index 0 is the earliest match. The path is compared literally: the `*` of
// the script's section headings has no meaning here, and callers spell out ids such as ses_1.
std::vector<Json> requests_to(const FakeDir& fake, const std::string& method, const std::string& path) {
  std::vector<Json> out;
  for (auto& r : requests(fake))
    if (r["method"] == method && r["path"] == path) out.push_back(r);
  return out;
}

// Left open on purpose: two braces are still unclosed. A use appends the part object and then two
// more braces, so a flat part ends in `}}}` and a running tool, with its nested state and input,
// in `}}}}}`.
const char* kPart = R"({"type":"message.part.updated","properties":{"part":)";

TEST(OpenCodeSession, OpensAndRunsATurnWithTextAndTools) {
  // The startup section prints other output before the announcement, so the session has to pick
  // the address out of the noise. The std::string wrapper is needed because two character pointers
  // cannot be joined with `+`.
  FakeDir fake(std::string(R"(== startup
stdout Warning: something first
stderr warming up
announce
== POST /session/*/prompt_async
event {"type":"session.updated","properties":{"sessionID":"{{session}}","info":{"model":{"providerID":"anthropic","modelID":"claude-x"}}}}
event {"type":"message.updated","properties":{"info":{"id":"msg_u","sessionID":"{{session}}","role":"user"}}}
event )") + kPart + R"({"id":"p0","messageID":"msg_u","sessionID":"{{session}}","type":"text","text":"hi there"}}}
event )" + kPart + R"({"id":"p1","messageID":"msg_a","sessionID":"{{session}}","type":"text","text":""}}}
event {"type":"message.part.delta","properties":{"sessionID":"{{session}}","messageID":"msg_a","partID":"p1","field":"text","delta":"Hel"}}
event not json
event )" + kPart + R"({"id":"x","sessionID":"ses_other","type":"text","text":"not ours"}}}
raw data: {"type":"message.part.delta","properties":{"sessionID":"{{session}}","messageID":"msg_a","partID":"p1","field":"text","delta":"lo"}}\r\n\r\n
event )" + kPart + R"({"id":"p1","messageID":"msg_a","sessionID":"{{session}}","type":"text","text":"Hello"}}}
event )" + kPart + R"({"id":"t1","sessionID":"{{session}}","type":"tool","tool":"bash","state":{"status":"running","input":{"command":"ls"}}}}}
event )" + kPart + R"({"id":"t1","sessionID":"{{session}}","type":"tool","tool":"bash","state":{"status":"completed","input":{"command":"ls"},"output":"a.txt"}}}}
event {"type":"session.status","properties":{"sessionID":"{{session}}","status":{"type":"idle"}}}
)");
  auto session = start(fake, false, "anthropic/claude-x/v2");
  EXPECT_EQ(session->session_id(), std::nullopt);
  session->send_turn("hi there");
  const auto events = testing::collect_turn(*session);
  // Several script lines must yield nothing: the text of the user's own message, the empty first
  // p1, the line that is not JSON, the part of ses_other, and the final full "Hello", whose text
  // already came as "Hel" and "lo". The running tool gives the use, and its completion gives just
  // the result. The model is the one the server reports, not the "/v2" one requested.
  const std::vector<SessionEvent> expected = {
      event::Model{"anthropic/claude-x"},
      event::Text{"Hel"},
      event::Text{"lo"},
      event::ToolUse{"Bash", {{"command", "ls"}}},
      event::ToolResult{"a.txt", true},
      event::TurnDone{TurnOutcome::completed(), std::nullopt},
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(testing::wait_stderr(*session, "warming"), "warming up");

  std::ifstream serve_log(fake.path() / "serve.log");
  const Json serve = Json::parse(serve_log);
  // Port 0 lets the system choose a free port, which is why the session must learn the address
  // from the announcement. The extra parentheses keep the macro from splitting the braced list at
  // its commas.
  EXPECT_EQ(serve["argv"], (Json{"serve", "--hostname", "127.0.0.1", "--port", "0"}));
  const std::string password = serve["password"];
  EXPECT_EQ(password.size(), 32u);
  EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto creates = requests_to(fake, "POST", "/session");
  ASSERT_EQ(creates.size(), 1u);
  // The log stores a request body as a string inside the logged object, so it takes a second
  // parse.
  const Json body = Json::parse(creates[0]["body"].get<std::string>());
  EXPECT_EQ(body["agent"], "build");
  // The requested model splits at its first slash: "anthropic/claude-x/v2" gives provider
  // "anthropic" and id "claude-x/v2", with the later slash kept in the id.
  EXPECT_EQ(body["model"], (Json{{"id", "claude-x/v2"}, {"providerID", "anthropic"}}));
  EXPECT_EQ(body["permission"], opencode_session_ruleset(false));
  // The comparison above follows whatever opencode_session_ruleset returns; this fixed count fails
  // when a rule is added or dropped, and must then be updated with it.
  EXPECT_EQ(body["permission"].size(), 16u);
  EXPECT_EQ(creates[0]["auth"].get<std::string>().size(), 6u + 56u);
  EXPECT_EQ(creates[0]["directory"], fake.workspace().string());  // no byte needs escaping here
  const auto prompts = requests_to(fake, "POST", "/session/ses_1/prompt_async");
  ASSERT_EQ(prompts.size(), 1u);
  // Compared as raw text, so key order matters: nlohmann's default object sorts its keys, which
  // puts "text" before "type".
  EXPECT_EQ(prompts[0]["body"], R"({"parts":[{"text":"hi there","type":"text"}]})");
  session->end();
}

TEST(OpenCodeSession, ApprovalsAnsweredBothWays) {
  // The sections form a chain: the prompt raises per_1, the reply to per_1 raises per_2, and the
  // reply to per_2 makes the session idle. An answer that never reached the server would leave the
  // next expected event missing.
  FakeDir fake(R"(== POST /session/*/prompt_async
event {"type":"permission.asked","properties":{"sessionID":"{{session}}","id":"per_1","permission":"bash","patterns":["rm -rf build",3,"x"]}}
== POST /permission/per_1/reply
event {"type":"permission.asked","properties":{"sessionID":"ses_1","id":"per_2"}}
== POST /permission/per_2/reply
event {"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"idle"}}}
)");
  auto session = start(fake, true);
  session->send_turn("go");
  // The number 3 among the patterns is dropped. The remaining strings are joined with ", " for the
  // summary and with "; " for the command.
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ApprovalRequest{"per_1", "bash", "rm -rf build, x",
                                                                  {{"command", "rm -rf build; x"}}}));
  // The flag means deny: false is posted as "once" and true as "reject", as the logged bodies
  // below confirm.
  session->respond_approval("per_1", false);
  // A request without a permission name or patterns still surfaces, with "permission" as its name
  // and an empty summary.
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ApprovalRequest{"per_2", "permission", ""}));
  session->respond_approval("per_2", true);
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
  EXPECT_EQ(requests_to(fake, "POST", "/permission/per_1/reply").at(0)["body"], R"({"reply":"once"})");
  EXPECT_EQ(requests_to(fake, "POST", "/permission/per_2/reply").at(0)["body"], R"({"reply":"reject"})");
  const Json body = Json::parse(requests_to(fake, "POST", "/session").at(0)["body"].get<std::string>());
  EXPECT_EQ(body["permission"], opencode_session_ruleset(true));
  EXPECT_FALSE(body.contains("model"));
}

TEST(OpenCodeSession, DirectoryHeaderIsPercentEncoded) {
  FakeDir fake("");
  // The name holds two characters that need escaping: the space becomes %20 and the colon %3A,
  // while the slashes of the path stay as they are.
  const auto dir = fake.path() / "my dir:x";
  std::filesystem::create_directories(dir);
  auto session = start_opencode_session(kFake, dir, std::nullopt, std::nullopt, false, 20);
  const auto creates = requests_to(fake, "POST", "/session");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["directory"], fake.path().string() + "/my%20dir%3Ax");
  const Json body = Json::parse(creates[0]["body"].get<std::string>());
  // An agent that was not given is left out of the body altogether, rather than sent as null.
  EXPECT_FALSE(body.contains("agent"));
  session->end();
}

TEST(OpenCodeSession, RefusedPermissionReplyIsASendError) {
  // No turn is sent and no permission was asked: the reply alone is refused, and the HTTP status
  // must come back from respond_approval itself as an exception, not later as an event.
  FakeDir fake("== POST /permission/*/reply\nrespond 404 {}\n");
  auto session = start(fake);
  try {
    session->respond_approval("per_9", false);
    // FAIL records the failure and returns from the test without throwing SessionError, so the
    // handler below cannot hide it.
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session send: permission reply: HTTP 404 Not Found");
  }
}

TEST(OpenCodeSession, InterruptAbortsTheTurn) {
  // The prompt has no scripted events, so the turn stays open until the abort request triggers the
  // error. That error's name becomes the failure text of the turn.
  FakeDir fake(R"(== POST /session/*/abort
event {"type":"session.error","properties":{"sessionID":"{{session}}","error":{"name":"MessageAbortedError"}}}
)");
  auto session = start(fake);
  session->send_turn("long");
  session->interrupt();
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{TurnOutcome::failed("MessageAbortedError"), std::nullopt}));
  EXPECT_EQ(requests_to(fake, "POST", "/session/ses_1/abort").size(), 1u);
}

TEST(OpenCodeSession, ForkIsAReadOnlySessionOnTheSameServer) {
  // The fork's prompt sends events for both sessions over the one server, which shows that they
  // are sorted by sessionID and not by who sent the prompt.
  FakeDir fake(R"(== POST /session/ses_2/prompt_async
event )" + std::string(kPart) + R"({"id":"m","sessionID":"ses_1","type":"text","text":"parent"}}}
event )" + kPart + R"({"id":"f","sessionID":"ses_2","type":"text","text":"fork"}}}
event {"type":"session.status","properties":{"sessionID":"ses_2","status":{"type":"idle"}}}
)");
  auto session = start(fake);
  auto fork = session->fork();
  // Index 0 is the parent's creation and index 1 the fork's. The fork takes over the parent's
  // agent but gets its own ruleset, and the body has no model because the parent was started
  // without one.
  const Json body = Json::parse(requests_to(fake, "POST", "/session").at(1)["body"].get<std::string>());
  EXPECT_EQ(body, (Json{{"agent", "build"}, {"permission", fork_ruleset()}}));
  fork->send_turn("review");
  const auto events = testing::collect_turn(*fork);
  const std::vector<SessionEvent> expected = {event::Text{"fork"},
                                              event::TurnDone{TurnOutcome::completed(), std::nullopt}};
  EXPECT_EQ(events, expected);
  // The parent's text arrived while the fork's turn was being read; it must still be waiting for
  // the parent afterwards.
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::Text{"parent"}));
  // The fork reports no id, stderr or exit status of its own, even though its turn ran on a live
  // server.
  EXPECT_EQ(fork->session_id(), std::nullopt);
  EXPECT_EQ(fork->stderr_tail(), std::nullopt);
  EXPECT_EQ(fork->exit_status(), std::nullopt);
  try {
    fork->fork();
    FAIL() << "expected ForkUnsupported";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::ForkUnsupported);
    EXPECT_STREQ(e.what(), "session fork unsupported: this base session does not support read-only forks");
  }
  fork->end();
  EXPECT_EQ(requests_to(fake, "DELETE", "/session/ses_2").size(), 1u);
  // Ending the fork deletes ses_2 but must leave the shared server running for the parent.
  EXPECT_FALSE(session->exit_status().has_value());
}

TEST(OpenCodeSession, EndDeletesTheSessionAndStopsTheServer) {
  FakeDir fake("");
  auto session = start(fake);
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
  EXPECT_EQ(requests_to(fake, "DELETE", "/session/ses_1").size(), 1u);
  // "event stream ended", or a failed connection when the server went before
  // the stream had connected.
  const auto last = testing::expect_event(*session);
  // An assertion rather than an expectation, because std::get on the next line would throw if
  // another event came. A final TurnDone is due even though no turn was sent.
  ASSERT_TRUE(std::holds_alternative<event::TurnDone>(last));
  const auto& outcome = std::get<event::TurnDone>(last).outcome;
  EXPECT_EQ(outcome.kind, TurnOutcome::Kind::Failed);
  // Finding the text at position 0 makes this a prefix check, which accepts both wordings named
  // above.
  EXPECT_EQ(outcome.failure.rfind("event stream", 0), 0u) << outcome.failure;
  // After the final event the queue gives nothing more; the deadline bounds the wait should that
  // not hold.
  EXPECT_FALSE(session->next_event(platform::Deadline::after(std::chrono::seconds(10))));
  EXPECT_TRUE(session->events_finished());
  EXPECT_THROW(session->interrupt(), SessionError);
  session->end();  // a second end still succeeds
}

TEST(OpenCodeSession, ServerDyingMidTurnFailsTheTurnAndKeepsItsStderr) {
  // A server's streams close as it exits, a moment before its status can be
  // read; the second closes them well before it exits. Either way the end
  // waits for the server's own status instead of killing it.
  for (const char* ending : {"die 3\n", "close_streams\ndie 3 400\n"}) {
    SCOPED_TRACE(ending);
    FakeDir fake(std::string(R"(== POST /session/*/prompt_async
event )") + kPart + R"({"id":"p","sessionID":"{{session}}","type":"text","text":"partial"}}}
stderr panic: out of memory
)" + ending);
    auto session = start(fake);
    try {
      session->send_turn("x");
    } catch (const SessionError&) {
      // The server may die before it answers; the events tell the same story.
    }
    const auto events = testing::collect_turn(*session);
    // Text received before the server died is kept, and the failure follows it as the last event,
    // whichever way the streams closed.
    const std::vector<SessionEvent> expected = {
        event::Text{"partial"}, event::TurnDone{TurnOutcome::failed("event stream ended"), std::nullopt}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(testing::wait_stderr(*session, "panic"), "panic: out of memory");
    session->end();
    // The value is the script's own `die 3`. An empty optional compares unequal to 3, so a status
    // that was never collected fails here too.
    EXPECT_EQ(session->exit_status(), 3u);
  }
}

TEST(OpenCodeSession, ServerThatNeverAnnouncesIsStoppedAtTheTimeOut) {
  // "starting..." is output but not an announcement, so it must not satisfy the wait. The test
  // passes a time-out of 1 in place of the default 20 to keep the hang short.
  FakeDir fake("== startup\nstdout starting...\nhang\n");
  try {
    start(fake, false, std::nullopt, 1);
    FAIL() << "expected a time-out";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: opencode serve did not announce a listen address within 1s");
  }
}

TEST(OpenCodeSession, ServerExitingBeforeItsAnnouncement) {
  FakeDir fake("== startup\nstderr bad config\nexit 4\n");
  try {
    start(fake);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    // An early exit has its own message, distinct from the time-out's, although both mean that no
    // address was announced.
    EXPECT_STREQ(e.what(), "session start: opencode serve exited before announcing a listen address");
  }
}

TEST(OpenCodeSession, RefusedSessionCreation) {
  FakeDir fake("== POST /session\nrespond 500 oops\n");
  try {
    start(fake);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    // The message names the stage, the step, the request and the status line; the response body
    // "oops" is not part of it.
    EXPECT_STREQ(e.what(), "session start: create session: POST /session: HTTP 500 Internal Server Error");
  }
}

TEST(OpenCodeSession, MissingProgramIsReportedByName) {
  FakeDir fake("");
  try {
    start_opencode_session("/nonexistent/opencode-x", fake.workspace(), std::nullopt, std::nullopt, false, 5);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: `/nonexistent/opencode-x` not found on PATH");
  }
}

}  // namespace
}  // namespace tolvar::host::session::opencode
