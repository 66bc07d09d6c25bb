#include "host/session/first_answer.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

namespace tolvar::host::session {
namespace {

using namespace std::chrono_literals;

// A session on the real clock: a turn sent releases the events queued for
// it; with none, waits end at their deadline, as a base that retries its
// model connection in silence. Records what reached it.
class QueueSession final : public BaseSession {
 public:
  explicit QueueSession(std::vector<std::vector<SessionEvent>> turns, std::string stderr_text = {})
      : turns_(turns.begin(), turns.end()), stderr_(std::move(stderr_text)) {}

  void send_turn(const std::string& text) override {
    std::lock_guard lock(mutex_);
    sent.push_back(text);
    if (turns_.empty()) return;
    for (SessionEvent& e : turns_.front()) queue_.push_back(std::move(e));
    turns_.pop_front();
    changed_.notify_all();
  }
  std::optional<SessionEvent> next_event(platform::Deadline deadline, std::stop_token) override {
    std::unique_lock lock(mutex_);
    if (deadline.is_never()) throw std::logic_error("an unbounded wait");
    changed_.wait_until(lock, deadline.time_point(), [&] { return !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    SessionEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }
  bool events_finished() const override { return false; }
  void respond_approval(const std::string&, bool) override {}
  void interrupt() override {
    std::lock_guard lock(mutex_);
    ++interrupts;
  }
  void end() override {}
  std::optional<std::string> stderr_tail() const override {
    if (stderr_.empty()) return std::nullopt;
    return stderr_;
  }
  std::optional<std::uint32_t> exit_status() const override { return std::nullopt; }
  std::optional<std::string> session_id() const override { return std::nullopt; }

  std::vector<std::string> sent;
  int interrupts = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<SessionEvent>> turns_;
  std::deque<SessionEvent> queue_;
  std::string stderr_;
};

SessionEvent text(std::string t) { return event::Text{std::move(t)}; }
SessionEvent done() { return event::TurnDone{TurnOutcome::completed(), std::nullopt}; }

// A base that never answers: the wait ends at the bound, long before the
// caller's own deadline, as a failed turn in the base's last words; the base
// is told to stop, and no later turn reaches it.
TEST(FirstAnswer, ABaseThatNeverAnswersEndsAtTheBoundAndTakesNoFurtherTurn) {
  test_support::ScopedLang english{i18n::Lang::En};
  const std::string retrying = "stream connection failed; waiting to retry retry_delay=60s";
  auto owned = std::make_unique<QueueSession>(std::vector<std::vector<SessionEvent>>{}, "starting\n" + retrying);
  QueueSession& base = *owned;
  const auto session = watch_first_answer(std::move(owned), "Codex CLI", 300ms);
  session->send_turn("plan the build");
  const auto started = std::chrono::steady_clock::now();
  const std::optional<SessionEvent> event = session->next_event(platform::Deadline::after(1h), {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30min);
  ASSERT_TRUE(event);
  const auto* ended = std::get_if<event::TurnDone>(&*event);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->outcome.kind, TurnOutcome::Kind::Failed);
  EXPECT_EQ(ended->outcome.failure,
            "Codex CLI gave no first answer within 1 s (TOLVAR_FIRST_TURN_SECS sets the bound). Its last words: "
            "starting\n" +
                retrying);
  EXPECT_EQ(base.interrupts, 1);
  try {
    session->send_turn("build it");
    ADD_FAILURE() << "a second turn was sent";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find(retrying), std::string::npos) << e.what();
  }
  EXPECT_EQ(base.sent, (std::vector<std::string>{"plan the build"}));
}

// A base that says it is retrying and never answers: its notices are passed
// on as they come, and the wait ends a grace after the first one, long before
// the bound, in the base's latest words.
TEST(FirstAnswer, RetryNoticesBeforeAnyAnswerEndTheTurnInTheBasesWords) {
  test_support::ScopedLang english{i18n::Lang::En};
  const SessionEvent first = event::Notice{"Reconnecting... 1/5 (stream disconnected before completion)"};
  const SessionEvent second = event::Notice{"Reconnecting... waiting for network (Connection failed)"};
  auto owned = std::make_unique<QueueSession>(std::vector<std::vector<SessionEvent>>{{first, second}});
  QueueSession& base = *owned;
  const auto session = watch_first_answer(std::move(owned), "Codex CLI", 1h, 200ms);
  session->send_turn("plan the build");
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(first));
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(second));
  const std::optional<SessionEvent> event = session->next_event(platform::Deadline::after(1h), {});
  ASSERT_TRUE(event);
  const auto* ended = std::get_if<event::TurnDone>(&*event);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->outcome.kind, TurnOutcome::Kind::Failed);
  EXPECT_EQ(ended->outcome.failure,
            "Codex CLI could not reach its model and gave no first answer. It said: Reconnecting... waiting for network "
            "(Connection failed) — check the model endpoint and the login it is set to use, then run again.");
  EXPECT_EQ(base.interrupts, 1);
  EXPECT_THROW(session->send_turn("build it"), SessionError);
}

// A notice the base recovers from (Codex falling back from WebSockets to
// HTTPS) ends nothing: the answer that follows within the grace is the turn's.
TEST(FirstAnswer, ANoticeFollowedByAnAnswerEndsNothing) {
  const SessionEvent retrying = event::Notice{"Reconnecting... 2/5"};
  auto owned = std::make_unique<QueueSession>(
      std::vector<std::vector<SessionEvent>>{{retrying, text("plan"), done()}, {event::Notice{"later"}}});
  QueueSession& base = *owned;
  const auto session = watch_first_answer(std::move(owned), "Codex CLI", 1h, 5min);
  session->send_turn("plan the build");
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(retrying));
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(text("plan")));
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(done()));
  // After the first answer a notice is only shown: the caller's deadline rules.
  session->send_turn("build it");
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}),
            std::optional<SessionEvent>(event::Notice{"later"}));
  EXPECT_EQ(session->next_event(platform::Deadline::after(100ms), {}), std::nullopt);
  EXPECT_EQ(base.interrupts, 0);
}

// Once the base has answered, the watch steps aside: a later silence is the
// caller's idle window to judge, and a slow turn is not cut at the bound.
TEST(FirstAnswer, AfterTheFirstAnswerWaitsAreTheCallers) {
  auto owned = std::make_unique<QueueSession>(
      std::vector<std::vector<SessionEvent>>{{text("plan"), done()}, {}});
  QueueSession& base = *owned;
  const auto session = watch_first_answer(std::move(owned), "Codex CLI", 50ms);
  session->send_turn("plan the build");
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(text("plan")));
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(done()));
  session->send_turn("build it");
  // Past the bound and silent: nothing is made up, the caller's deadline rules.
  EXPECT_EQ(session->next_event(platform::Deadline::after(200ms), {}), std::nullopt);
  EXPECT_EQ(base.interrupts, 0);
  EXPECT_EQ(base.sent.size(), 2u);
}

// A model name is no answer, and a turn the base itself failed is passed on
// as its own words, still under the bound.
TEST(FirstAnswer, AModelNameOrTheBasesOwnFailureIsNoAnswer) {
  test_support::ScopedLang english{i18n::Lang::En};
  const SessionEvent refused = event::TurnDone{TurnOutcome::failed("401 Unauthorized"), std::nullopt};
  auto owned = std::make_unique<QueueSession>(
      std::vector<std::vector<SessionEvent>>{{event::Model{"gpt-5"}, refused}, {}});
  const auto session = watch_first_answer(std::move(owned), "Codex CLI", 300ms);
  session->send_turn("plan");
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}),
            std::optional<SessionEvent>(event::Model{"gpt-5"}));
  EXPECT_EQ(session->next_event(platform::Deadline::after(1min), {}), std::optional<SessionEvent>(refused));
  session->send_turn("plan again");
  const std::optional<SessionEvent> event = session->next_event(platform::Deadline::after(1h), {});
  ASSERT_TRUE(event);
  const auto* ended = std::get_if<event::TurnDone>(&*event);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->outcome.failure,
            "Codex CLI gave no first answer within 1 s (TOLVAR_FIRST_TURN_SECS sets the bound) and said nothing.");
}

}  // namespace
}  // namespace tolvar::host::session
