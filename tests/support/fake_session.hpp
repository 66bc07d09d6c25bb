#pragma once

// A scripted base session on a simulated clock. Each `send_turn` releases the
// next scripted turn; every scripted event arrives a set delay after the one
// before it (or after the send), measured on the fake clock, so windows of
// twenty minutes and back-offs of seconds pass in no real time. What the
// code under test did (sends, approvals, interrupts, forks, end) is kept in a
// record that outlives the session, so a closed fork can still be inspected.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "host/session/session.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"

namespace tolvar::test_support {

class FakeClock final : public platform::Clock {
 public:
  FakeClock() : now_(std::chrono::steady_clock::now()) {}

  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool sleep_until(time_point until, std::stop_token stop) const override {
    if (stop.stop_requested()) return false;
    advance_to(until);
    return true;
  }
  bool wait_until(time_point until, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, stop, [&] { return now_ >= until; });
    return !stop.stop_requested();
  }

  void advance(duration span) const { advance_to(now() + span); }
  void advance_to(time_point until) const {
    {
      std::lock_guard lock(mutex_);
      if (until > now_) now_ = until;
    }
    moved_.notify_all();
  }
  // Time passed since `start`, in whole milliseconds.
  std::int64_t ms_since(time_point start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any moved_;
  mutable time_point now_;
};

// One scripted event: `event` arrives `after` the previous delivery (or the
// send that released it). No event: the stream ends there (the base exited
// with `exit_code`).
struct Scripted {
  std::chrono::milliseconds after{0};
  std::optional<host::session::SessionEvent> event;
  std::optional<std::uint32_t> exit_code{};
  // Runs just before the event is delivered: what the base's tools did
  // meanwhile, such as writing a file.
  std::function<void()> before{};

  static Scripted ended(std::chrono::milliseconds after = {}, std::optional<std::uint32_t> code = 1) {
    return Scripted{after, std::nullopt, code};
  }
};
using TurnScript = std::vector<Scripted>;

// Shorthands for scripts.
namespace script {
namespace ev = host::session::event;
inline Scripted text(std::string t, std::chrono::milliseconds after = {}) { return {after, ev::Text{std::move(t)}}; }
inline Scripted tool_use(std::string name, nlohmann::json input, std::chrono::milliseconds after = {}) {
  return {after, ev::ToolUse{std::move(name), std::move(input)}};
}
inline Scripted tool_result(std::string output, bool ok = true, std::chrono::milliseconds after = {}) {
  return {after, ev::ToolResult{std::move(output), ok}};
}
inline Scripted approval(std::string id, std::string tool, std::string summary, std::chrono::milliseconds after = {}) {
  return {after, ev::ApprovalRequest{std::move(id), std::move(tool), std::move(summary)}};
}
inline Scripted done(std::chrono::milliseconds after = {},
                     std::optional<host::session::TurnTokens> usage = std::nullopt) {
  return {after, ev::TurnDone{host::session::TurnOutcome::completed(), usage}};
}
inline Scripted failed(std::string message, std::chrono::milliseconds after = {}) {
  return {after, ev::TurnDone{host::session::TurnOutcome::failed(std::move(message)), std::nullopt}};
}
inline Scripted interrupted(std::chrono::milliseconds after = {}) {
  return {after, ev::TurnDone{host::session::TurnOutcome::interrupted(), std::nullopt}};
}
// `item` with `effect` run just before it is delivered.
inline Scripted after_doing(std::function<void()> effect, Scripted item) {
  item.before = std::move(effect);
  return item;
}
}  // namespace script

class FakeSession final : public host::session::BaseSession {
 public:
  using SessionError = host::session::SessionError;

  // What the code under test did to one session.
  struct Record {
    std::vector<std::string> sent;
    std::vector<std::pair<std::string, bool>> approvals;  // request id, deny
    int interrupts = 0;
    int forks = 0;  // forks handed out (not counting refusals)
    int fresh_forks = 0;  // of those, the ones asked for without the conversation
    bool ended = false;
  };

  explicit FakeSession(const FakeClock& clock) : clock_(clock), delivered_at_(clock.now()) {}

  // The next send releases `turn`; sends beyond the scripts release nothing
  // (the base stays silent).
  FakeSession& then(TurnScript turn) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(turn));
    return *this;
  }
  // Queued when `interrupt` is called, such as a `TurnDone` interrupted.
  FakeSession& on_interrupt(TurnScript turn) {
    std::lock_guard lock(mutex_);
    on_interrupt_ = std::move(turn);
    return *this;
  }
  // Each fork is made by `make`; without it a fork is refused as unsupported.
  // Lets callers fork this session from several threads at once.
  FakeSession& forks_concurrently(bool allowed) {
    concurrent_forks_ = allowed;
    return *this;
  }
  bool forks_concurrently() const override { return concurrent_forks_; }
  FakeSession& forks(std::function<std::unique_ptr<host::session::BaseSession>()> make) {
    std::lock_guard lock(mutex_);
    make_fork_ = std::move(make);
    return *this;
  }
  // The next N sends (or approval answers, or interrupts) fail with `detail`.
  FakeSession& fail_sends(int count, std::string detail = "broken pipe") {
    std::lock_guard lock(mutex_);
    failing_sends_ = count;
    failure_detail_ = std::move(detail);
    return *this;
  }
  FakeSession& fail_answers(int count) {
    std::lock_guard lock(mutex_);
    failing_answers_ = count;
    return *this;
  }
  FakeSession& fail_interrupts(int count) {
    std::lock_guard lock(mutex_);
    failing_interrupts_ = count;
    return *this;
  }
  FakeSession& with_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
    return *this;
  }
  FakeSession& with_stderr(std::optional<std::string> tail) {
    std::lock_guard lock(mutex_);
    stderr_ = std::move(tail);
    return *this;
  }
  FakeSession& with_exit_status(std::optional<std::uint32_t> code) {
    std::lock_guard lock(mutex_);
    exit_ = code;
    return *this;
  }

  std::shared_ptr<const Record> record() const { return record_; }
  // Scripted events not delivered yet.
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  std::unique_ptr<host::session::BaseSession> fork() override {
    std::function<std::unique_ptr<host::session::BaseSession>()> make;
    {
      std::lock_guard lock(mutex_);
      make = make_fork_;
    }
    if (!make) throw SessionError::fork_unsupported(host::session::kForkUnsupportedText);
    auto made = make();
    std::lock_guard lock(mutex_);
    ++record_->forks;
    return made;
  }
  std::unique_ptr<host::session::BaseSession> fresh_fork() override {
    auto made = fork();
    std::lock_guard lock(mutex_);
    ++record_->fresh_forks;
    return made;
  }

  void send_turn(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (record_->ended || closed_) throw SessionError::closed();
    if (failing_sends_ > 0) {
      --failing_sends_;
      throw SessionError::send(failure_detail_);
    }
    record_->sent.push_back(text);
    if (queue_.empty()) delivered_at_ = clock_.now();
    if (!scripts_.empty()) {
      for (Scripted& item : scripts_.front()) queue_.push_back(std::move(item));
      scripts_.pop_front();
    }
  }

  std::optional<host::session::SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    if (stop.stop_requested() || closed_) return std::nullopt;
    if (queue_.empty()) {
      if (deadline.is_never()) throw std::logic_error("FakeSession: an unbounded wait with nothing scripted");
      lock.unlock();
      clock_.advance_to(deadline.time_point());
      return std::nullopt;
    }
    const auto due = delivered_at_ + queue_.front().after;
    if (due > deadline.time_point()) {
      lock.unlock();
      clock_.advance_to(deadline.time_point());
      return std::nullopt;
    }
    clock_.advance_to(due);
    delivered_at_ = clock_.now();
    Scripted item = std::move(queue_.front());
    queue_.pop_front();
    if (item.before) item.before();
    if (!item.event) {
      closed_ = true;
      exit_ = item.exit_code;
      return std::nullopt;
    }
    return std::move(item.event);
  }

  bool events_finished() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void respond_approval(const std::string& request_id, bool deny) override {
    std::lock_guard lock(mutex_);
    if (failing_answers_ > 0) {
      --failing_answers_;
      throw SessionError::send(failure_detail_);
    }
    record_->approvals.emplace_back(request_id, deny);
  }

  void interrupt() override {
    std::lock_guard lock(mutex_);
    if (failing_interrupts_ > 0) {
      --failing_interrupts_;
      throw SessionError::send(failure_detail_);
    }
    ++record_->interrupts;
    if (queue_.empty()) delivered_at_ = clock_.now();
    for (const Scripted& item : on_interrupt_) queue_.push_back(item);
  }

  void end() override {
    std::lock_guard lock(mutex_);
    record_->ended = true;
    closed_ = true;
  }

  std::optional<std::string> stderr_tail() const override {
    std::lock_guard lock(mutex_);
    return stderr_;
  }
  std::optional<std::uint32_t> exit_status() const override {
    std::lock_guard lock(mutex_);
    return exit_;
  }
  std::optional<std::string> session_id() const override {
    std::lock_guard lock(mutex_);
    return id_;
  }

 private:
  const FakeClock& clock_;
  mutable std::mutex mutex_;
  std::deque<TurnScript> scripts_;
  std::deque<Scripted> queue_;
  TurnScript on_interrupt_;
  std::function<std::unique_ptr<host::session::BaseSession>()> make_fork_;
  std::atomic<bool> concurrent_forks_{false};
  platform::Clock::time_point delivered_at_;
  int failing_sends_ = 0;
  int failing_answers_ = 0;
  int failing_interrupts_ = 0;
  std::string failure_detail_ = "broken pipe";
  bool closed_ = false;
  std::optional<std::uint32_t> exit_;
  std::optional<std::string> stderr_;
  std::optional<std::string> id_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

}  // namespace tolvar::test_support
