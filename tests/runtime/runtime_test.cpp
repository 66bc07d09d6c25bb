/*
 * Exercises a runtime's default streaming, the error texts, the capped token sum, and the offline
 * runtime with its chat reply. Streaming is driven through a scripted runtime that supplies only
 * the whole-reply call, while a callback collects the events for comparison. The chat reply
 * depends on an interface language set outside the call, so tests that compare its wording choose
 * the language first and rely on their fixture to set it back.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include "i18n/lang.hpp"

#include "runtime/offline.hpp"

namespace tolvar::runtime {
namespace {

// A runtime whose `complete` answers from a script, for the default streaming.
class ScriptedRuntime final : public Runtime {
 public:
  // No value makes `complete` throw, while an empty string is a successful reply without text; the
  // streaming test needs both cases.
  explicit ScriptedRuntime(std::optional<std::string> reply) : reply_(std::move(reply)) {}
  bool runtime_flag() const override { return false; }
  CompletionResponse complete(CompletionRequest request, std::stop_token) const override {
    if (!reply_) throw RuntimeError::host_process("`fake` exited with code 2: boom");
    // Echoing the request's model lets a test see that streaming passed its request on to this
    // method.
    return {*reply_, "fake", request.model, {3, 4}};
  }

 private:
  std::optional<std::string> reply_;
};

// Drops the response and keeps the events, in the order they arrived.
std::vector<StreamEvent> stream(const Runtime& runtime, CompletionRequest request = {}) {
  std::vector<StreamEvent> events;
  runtime.complete_streaming(std::move(request), [&](StreamEvent e) { events.push_back(std::move(e)); });
  return events;
}

TEST(Runtime, DefaultStreamingSendsWholeReplyOnceOrNothing) {
  CompletionRequest request;
  request.model = "m1";
  std::vector<StreamEvent> events;
  const auto response = ScriptedRuntime("hello").complete_streaming(
      request, [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_EQ(response.text, "hello");
  EXPECT_EQ(response.model, "m1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], StreamEvent{StreamEvent::Text{"hello"}});

  // An empty reply produces no event at all, not a Text event holding "".
  EXPECT_TRUE(stream(ScriptedRuntime("")).empty());

  // Declared outside the `try` so that it can still be inspected after the throw.
  std::vector<StreamEvent> none;
  try {
    ScriptedRuntime(std::nullopt).complete_streaming({}, [&](StreamEvent e) { none.push_back(std::move(e)); });
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind(), RuntimeError::Kind::HostProcess);
    // The factory adds the "host process: " prefix; the script supplied only the rest.
    EXPECT_STREQ(e.what(), "host process: `fake` exited with code 2: boom");
  }
  EXPECT_TRUE(none.empty());
}

TEST(RuntimeError, DisplayTexts) {
  EXPECT_STREQ(RuntimeError::timeout("x", 300).what(), "timeout after 300s: x");
  // The seconds stay readable as a number, apart from the message.
  EXPECT_EQ(RuntimeError::timeout("x", 300).secs(), 300u);
  EXPECT_STREQ(RuntimeError::config("bad").what(), "config: bad");
  EXPECT_STREQ(RuntimeError::parse("unexpected end", 3, 14).what(), "parse: unexpected end at line 3 column 14");
  EXPECT_STREQ(RuntimeError::parse("oops").what(), "parse: oops");
  EXPECT_STREQ(SessionError::closed().what(), "session closed");
  EXPECT_STREQ(SessionError::start("no pipe").what(), "session start: no pipe");
  EXPECT_STREQ(SessionError::send("gone").what(), "session send: gone");
  EXPECT_STREQ(SessionError::fork_unsupported("codex").what(), "session fork unsupported: codex");
}

TEST(SaturatingSum, CapsAtU32Max) {
  EXPECT_EQ(saturating_sum({100, 20}), 120u);
  // The sum is 4294967296, which would wrap to 0 in 32 bits.
  EXPECT_EQ(saturating_sum({4294967295ull, 1}), 4294967295u);
  // A single term can exceed the cap too: the low 32 bits of 2^40 are all zero, so plain narrowing
  // would give 0.
  EXPECT_EQ(saturating_sum({1ull << 40}), 4294967295u);
}

TEST(OfflineRuntime, AnswersEmptyAndIsOffline) {
  const OfflineRuntime offline;
  std::unique_ptr<Runtime> boxed = std::make_unique<OfflineRuntime>();
  EXPECT_TRUE(boxed->is_offline());
  EXPECT_FALSE(offline.runtime_flag());
  EXPECT_TRUE(OfflineRuntime(true).runtime_flag());
  EXPECT_EQ(offline.capabilities(), BrainCapabilities{});
  // Null is the expected result here, so code that clones a runtime must check for it.
  EXPECT_EQ(offline.boxed_clone(), nullptr);
  CompletionRequest request;
  request.model = "gpt-5";
  request.messages = {{"user", "hi"}};
  const auto r = offline.complete(request);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.provider, "offline");
  // The requested "gpt-5" is not echoed, unlike in the scripted runtime.
  EXPECT_EQ(r.model, "offline");
  EXPECT_EQ(r.usage, TokenUsage{});
  EXPECT_TRUE(stream(offline, request).empty());
}

// The reply is in the interface language only, never two Chinese scripts at once.
class OfflineChatReplyLang : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, and sets ZhCn whatever language was active before the test.
  void TearDown() override { tolvar::i18n::set_lang(tolvar::i18n::Lang::ZhCn); }
};

TEST_F(OfflineChatReplyLang, QuotesTheLastUserMessage) {
  tolvar::i18n::set_lang(tolvar::i18n::Lang::En);
  // Tabs, newlines and repeated spaces collapse to single spaces and the ends are trimmed; the
  // later assistant message is passed over.
  const std::string reply = offline_chat_reply({{"user", "first"}, {"user", " build\ta \n\n todo app "}, {"assistant", "ok"}});
  EXPECT_EQ(reply,
            "[offline] I heard: “build a todo app” — but no base CLI is connected, so I can't actually work on it yet. "
            "Connect a base with /claude, /codex or /opencode and ask again; I'll keep this conversation's context.");
  tolvar::i18n::set_lang(tolvar::i18n::Lang::ZhTw);
  const std::string traditional = offline_chat_reply({{"user", "做個待辦"}});
  EXPECT_NE(traditional.find("“做個待辦”"), std::string::npos);
  EXPECT_NE(traditional.find("尚未連接底座"), std::string::npos);
  EXPECT_EQ(traditional.find("连接"), std::string::npos) << traditional;
  tolvar::i18n::set_lang(tolvar::i18n::Lang::ZhCn);
  const std::string simplified = offline_chat_reply({{"user", "做个待办"}});
  EXPECT_NE(simplified.find("尚未连接底座"), std::string::npos);
  EXPECT_EQ(simplified.find("離線"), std::string::npos) << simplified;
}

TEST(OfflineChatReply, CutsLongExcerptsAndFallsBackToTheLastMessage) {
  const std::string long_text(200, 'z');
  const std::string reply = offline_chat_reply({{"user", long_text}});
  // Of the 200 characters, 120 are kept and the ellipsis comes on top of them.
  EXPECT_NE(reply.find("“" + std::string(120, 'z') + "…”"), std::string::npos);
  // Characters, not bytes, are counted.
  std::string wide;
  // Each of these characters takes three bytes in UTF-8, so a 120-byte cut would keep only 40.
  for (int i = 0; i < 130; ++i) wide += "字";
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "字";
  EXPECT_NE(offline_chat_reply({{"user", wide}}).find("“" + expected + "…”"), std::string::npos);
  // With no user message to quote, the last message is used whatever its role.
  EXPECT_NE(offline_chat_reply({{"assistant", "only me"}}).find("“only me”"), std::string::npos);
}

TEST_F(OfflineChatReplyLang, BlankOrEmptyConversationGivesTheNoExcerptText) {
  tolvar::i18n::set_lang(tolvar::i18n::Lang::En);
  const std::string none =
      "[offline] No base CLI is connected, so I can't think this through yet. Pick a base with /claude, /codex or "
      "/opencode (or run `tolvar` again to re-open the picker), and I'll pick up the conversation with full context.";
  EXPECT_EQ(offline_chat_reply({}), none);
  // Whitespace alone collapses to nothing, so it gets the same text as an empty conversation.
  EXPECT_EQ(offline_chat_reply({{"user", " \n\t "}}), none);
}

}  // namespace
}  // namespace tolvar::runtime
