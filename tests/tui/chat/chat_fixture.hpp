/*
 * Runs chat turns against fakes and records what they send. A test scripts a session with ready,
 * which puts it in the slot, or with prepare, which queues it for the opener; then it calls run,
 * which returns when the turn has ended, and reads the results, events and notices. One mutex
 * guards the queue, the open requests, the events and the results, since a turn may run on another
 * thread while the test reads.
 */
#pragma once

// A chat turn around scripted base sessions: a temporary project root and
// HOME, English texts, the shared slot and holders, the events and results
// the turn sends, and an opener that hands out the sessions prepared for it.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "tui/chat/chat_turn.hpp"

namespace tolvar::tui::chat {

using agent::state::TrustMode;
using test_support::FakeClock;
using test_support::FakeSession;

// Has to outlive any turn started with its services, whose callbacks hold a pointer to it.
class ChatFixture {
 public:
  // The root is set here and not in codex_request: members are built in declaration order, and
  // root_ comes after request.
  ChatFixture() { request.project_root = root_.path(); }

  const std::filesystem::path& root() const { return root_.path(); }

  // A session the next open hands out; its record outlives it.
  FakeSession& prepare() {
    std::lock_guard lock(mutex_);
    prepared_.push_back(std::make_unique<FakeSession>(clock));
    // The reference stays valid when the opener moves the pointer out of the queue, but ends with
    // the session. Take record() first if the turn is expected to drop it.
    return *prepared_.back();
  }
  // A warm session already in the slot.
  FakeSession& ready() {
    auto session = std::make_unique<FakeSession>(clock);
    FakeSession& kept = *session;
    shared.slot->store_ready(std::move(session));
    return kept;
  }

  // Can be called for each turn; the bundles share the slot, the holders and the recorded events,
  // so a second run continues where the first left off.
  ChatTurnServices services() {
    ChatTurnServices s;
    s.shared = shared;
    s.sink = agent::events::EventSink([this](agent::events::EngineEvent e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    });
    s.reply = [this](TurnResult r) {
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(r));
    };
    // Read anew on each call, so a test may change the tier while a turn runs; that is why it is
    // atomic.
    s.trust_tier = [this] { return tier.load(); };
    s.clock = &clock;
    s.open = [this](const OpenRequest& open) -> OpenedChatSession {
      std::lock_guard lock(mutex_);
      // Noted before the check for an empty queue, so opens() counts failed attempts too.
      opened_.push_back(open);
      if (prepared_.empty()) throw host::session::SessionError::start("no base installed");
      std::unique_ptr<host::session::BaseSession> session = std::move(prepared_.front());
      prepared_.pop_front();
      return {firmware, std::move(session)};
    };
    return s;
  }

  // Only the message changes; history, backend and the other request fields stay as the test last
  // set them.
  void run(std::string line) {
    request.message = std::move(line);
    run_chat_turn(request, services());
  }

  std::vector<TurnResult> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  // The one result of a finished turn.
  TurnResult only_result() const {
    auto all = results();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? TurnResult{TurnFailed{"<no result>"}} : all.front();
  }
  std::string failure() const {
    // Kept in a local because get_if returns a pointer into it.
    const TurnResult r = only_result();
    const auto* failed = std::get_if<TurnFailed>(&r);
    return failed ? failed->line : "<succeeded>";
  }
  TurnSucceeded success() const {
    const TurnResult r = only_result();
    const auto* done = std::get_if<TurnSucceeded>(&r);
    return done ? *done : TurnSucceeded{"<failed>", std::nullopt, false, std::nullopt};
  }

  std::size_t opens() const {
    std::lock_guard lock(mutex_);
    return opened_.size();
  }

  std::vector<agent::events::EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    // Loops over a copy, so the lock is not held while the events are filtered.
    for (const auto& e : events())
      if (const T* item = std::get_if<T>(&e)) out.push_back(*item);
    return out;
  }
  template <class T>
  std::vector<T> stream_of() const {
    std::vector<T> out;
    // Goes one level deeper than events_of: it unpacks the Stream events and picks by the type of
    // the value inside.
    for (const auto& s : events_of<agent::events::Stream>())
      if (const T* item = std::get_if<T>(&s.event.value)) out.push_back(*item);
    return out;
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& log : events_of<agent::events::Log>()) out.push_back(log.text);
    return out;
  }
  std::size_t notices_containing(std::string_view needle) const {
    std::size_t n = 0;
    // Counts notices, not matches: a notice that holds the text twice adds 1.
    for (const std::string& text : notices()) n += text.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

  // Waits (bounded) until a trust pause is waiting for the user.
  bool wait_for_pause() const {
    return test_support::eventually([&] { return shared.pending_approval->pending(); });
  }

  FakeClock clock;
  ChatShared shared;
  ChatTurnRequest request = codex_request();
  std::atomic<TrustMode> tier{TrustMode::Guarded};
  std::optional<std::string> firmware = std::string("FIRMWARE");

 private:
  static ChatTurnRequest codex_request() {
    ChatTurnRequest r;
    r.backend = "codex";
    r.interactive = true;
    return r;
  }

  test_support::TempDir root_;
  test_support::TempDir home_;
  // Declared after home_, whose path it takes, and so destroyed before that directory.
  test_support::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  test_support::ScopedLang lang_{i18n::Lang::En};
  // Mutable, so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<FakeSession>> prepared_;
  std::vector<OpenRequest> opened_;
  std::vector<agent::events::EngineEvent> events_;
  std::vector<TurnResult> results_;
};

}  // namespace tolvar::tui::chat
