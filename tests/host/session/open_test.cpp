// Opening and resuming by backend id, and the request with recent chat.

#include <functional>

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/session/open.hpp"
#include "i18n/lang.hpp"

namespace tolvar::host::session {
namespace {

using testing::FakeDir;
using testing::ScopedEnv;

// Returns the message of the SessionError that open throws, for exact comparison. The kind is
// checked with EXPECT, so a wrong kind is recorded and the text is still returned. If nothing is
// thrown, the placeholder comes back and fails the caller's comparison; an exception of another
// type passes through.
std::string start_error(const std::function<void()>& open) {
  try {
    open();
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Start);
    return e.what();
  }
  return "<no error>";
}

// A Codex app server that takes the handshake and resumes any thread.
constexpr const char* kCodexResumes = R"(== *
expect method=initialize
send {"id":{{id}},"result":{}}
expect method=thread/resume
send {"id":{{id}},"result":{}}
)";

TEST(OpenSession, UnknownBackendIdsAreRefusedExactly) {
  // The ids differ from a known one by case, by name and by a leading space: the backend id is
  // matched as given, while a stored session id is trimmed before use.
  for (const std::string id : {"Codex", "claude", " codex"}) {
    EXPECT_EQ(start_error([&] { session_for(std::nullopt, id, "/", "", false); }),
              "session start: unknown backend id for continuous session: " + id);
    EXPECT_EQ(start_error([&] { resume_session(std::nullopt, id, "/", "", "abc", false); }),
              "session start: unknown backend id for session resume: " + id);
  }
}

TEST(OpenSession, ResumeChecksTheStoredIdFirst) {
  // Both arguments are bad here, an unknown backend and an id of blanks only. The message is about
  // the id, so that check comes before the backend lookup.
  EXPECT_EQ(start_error([] { resume_session(std::nullopt, "nope", "/", "", "   ", false); }),
            "session start: no base session id to resume");
  EXPECT_EQ(start_error([] { resume_session(std::nullopt, "opencode", "/", "", "ses_1", false); }),
            "session start: opencode has no cross-process session resume (the per-run server is gone); degrade to a "
            "fresh session");
}

TEST(OpenSession, CodexByIdAndResumeWithTrimmedId) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py"));
  FakeDir fake(kCodexResumes);
  auto session = resume_session(std::string("  "), "codex", fake.workspace(), "", "  th-9 ", false);
  // The fake answers thread/resume with an empty result, so this id can only be the stored one
  // with its blanks trimmed.
  EXPECT_EQ(session->session_id(), "th-9");
}

TEST(OpenSession, OpenCodeByIdWithoutModel) {
  ScopedEnv bin("TOLVAR_OPENCODE_BIN", testing::fixture("fake_opencode.py"));
  FakeDir fake("");
  auto session = session_for(std::nullopt, "opencode", fake.workspace(), "", false);
  // The log is read as soon as the session is open, so its first line is the first request made
  // while opening. Each line is JSON whose body field is itself JSON text, hence the two parses.
  std::ifstream in(fake.path() / "opencode.log");
  std::string line;
  std::getline(in, line);
  const auto request = nlohmann::json::parse(line);
  const auto body = nlohmann::json::parse(request["body"].get<std::string>());
  // The key must be absent altogether: a null or empty model in the body would fail here too.
  EXPECT_FALSE(body.contains("model"));
  EXPECT_EQ(body["agent"], "build");
  session->end();
}

// Every base's forks are processes or server threads of their own: the
// session a run opens says so through every watch it is opened under, so a
// team's forks come up together rather than one after the other.
TEST(OpenSession, OpenedSessionsForkConcurrentlyThroughTheirWatches) {
  {
    ScopedEnv bin("TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py"));
    FakeDir fake(kCodexResumes);
    auto session = resume_session(std::nullopt, "codex", fake.workspace(), "", "th-9", false);
    EXPECT_TRUE(session->forks_concurrently());
    session->end();
  }
  ScopedEnv bin("TOLVAR_OPENCODE_BIN", testing::fixture("fake_opencode.py"));
  FakeDir fake("");
  auto session = session_for(std::nullopt, "opencode", fake.workspace(), "", false);
  EXPECT_TRUE(session->forks_concurrently());
  session->end();
}

TEST(ChatHistory, RequestWithRecentChat) {
  // The language is process-wide and the expected headings are English. The old value is put back
  // by the last statement, which failed EXPECTs still reach but an ASSERT would skip.
  const auto previous = i18n::current_lang();
  i18n::set_lang(i18n::Lang::En);
  EXPECT_EQ(build_request_with_history({}, "do it"), "do it");
  // The last message equals the goal once trimmed, so it is left out; with no history remaining
  // there is no heading either.
  EXPECT_EQ(build_request_with_history({{"user", " do it "}}, "do it"), "do it");
  const std::vector<ChatMessage> chat = {{"user", "make a todo app"}, {"assistant", "which stack?"}, {"user", "do it"}};
  EXPECT_EQ(build_request_with_history(chat, "do it"),
            "## Conversation so far\nuser: make a todo app\n\nassistant: which stack?\n\n\n\n---\n\ndo it");
  // The history is chosen for the goal; the director's framing follows it.
  EXPECT_EQ(build_request_with_history(chat, "do it", "DIRECTIVE"),
            "## Conversation so far\nuser: make a todo app\n\nassistant: which stack?\n\n\n\n---\n\nDIRECTIVE");
  // The repeated message is found by comparing with the goal, not with the framing that replaces
  // it in the output.
  EXPECT_EQ(build_request_with_history({{"user", "do it"}}, "do it", "DIRECTIVE"), "DIRECTIVE");
  i18n::set_lang(previous);
}

TEST(ChatHistory, BudgetKeepsTheNewestMessages) {
  const std::string big(23990, 'x');  // (4 + 23990) / 4 + 1 = 5999
  // Messages are taken from the newest back: "a" costs 3, and the big one would bring the sum to
  // 6002. Picking stops there, so "old" is left out although its cost of 2 would fit, and the
  // history has no gaps.
  const std::vector<ChatMessage> chat = {{"user", "old"}, {"user", big}, {"assistant", "a"}};
  const auto picked = recent_chat_history(chat, "next");
  ASSERT_EQ(picked.size(), 1u);  // 5999 + (10 / 4 + 1) passes 6000
  EXPECT_EQ(picked[0].content, "a");
  // Its cost is (4 + 40000) / 4 + 1 = 10002, over the whole budget by itself.
  const std::vector<ChatMessage> huge = {{"user", std::string(40000, 'y')}};
  EXPECT_EQ(recent_chat_history(huge, "next").size(), 1u);  // the newest is always taken
}

}  // namespace
}  // namespace tolvar::host::session
