#pragma once

// What the UI loop shares with the chat turns: the chat's persistent base
// session between turns, the question the base asked last, and the trust
// pause waiting for the user's y or n. Each lock is held only to take or
// store a value; none is held while another is taken.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "host/session/session.hpp"
#include "platform/clock.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::tui::chat {

using host::session::BaseSession;

// A session opened ahead of its first line; that line must still carry the
// firmware it was opened with.
struct PreloadedSession {
  std::optional<std::string> firmware;
  std::unique_ptr<BaseSession> session;
};
// A warm session that has taken a turn: firmware and history are in it.
struct ReadySession {
  std::unique_ptr<BaseSession> session;
};
using SlotValue = std::variant<std::monostate, PreloadedSession, ReadySession>;

// The chat's session between turns. Taking leaves it empty.
class ChatSessionSlot {
 public:
  SlotValue take();
  // Stores `value` only when the slot is empty; otherwise gives it back.
  SlotValue fill_if_empty(SlotValue value);
  void store_ready(std::unique_ptr<BaseSession> session);
  bool empty() const;
  // For the one step that opens a session while nobody may fill the slot.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  SlotValue take_locked(const std::unique_lock<std::mutex>& held);

 private:
  mutable std::mutex mutex_;
  SlotValue value_;
};

// The session a slot value holds, if any.
std::unique_ptr<BaseSession> session_of(SlotValue value);

// The base's last question, answered by the user's next line.
class PendingAskHolder {
 public:
  using Questions = std::vector<runtime::AskQuestion>;
  std::optional<Questions> take();
  void store(Questions questions);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<Questions> questions_;
};

// One trust pause's answer: given once by the UI, read by the turn. The
// answering side dropped without answering reads as closed (a denial).
class ApprovalAnswer {
 public:
  enum class Outcome { Allowed, Denied, Closed, TimedOut, Stopped };

  // Waits until an answer, the sender's drop, `clock` reaching `until`, or
  // `stop`. The clock is re-read at short real intervals, so a simulated
  // clock moved by another thread is noticed.
  Outcome wait(const platform::Clock& clock, platform::Clock::time_point until, std::stop_token stop);

  // The sending side; answering or dropping it settles the wait.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<ApprovalAnswer> target) : target_(std::move(target)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    void answer(bool deny);

   private:
    std::shared_ptr<ApprovalAnswer> target_;
  };

 private:
  void settle(std::optional<bool> deny);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool settled_ = false;
  std::optional<bool> deny_;
};

// The pause waiting for the user, with whether the auto tier would allow
// the action unasked (a switch to auto then answers allow at once).
class PendingApprovalHolder {
 public:
  // Puts in a new pause; one still held is dropped (its waiter sees it closed).
  void store(ApprovalAnswer::Sender sender, bool auto_would_allow);
  bool pending() const;
  // Takes the pause out and drops it.
  void clear();
  // Answers the held pause and empties the holder; false when none was held.
  bool answer(bool deny);
  // Answers allow only when the held pause's action is one auto allows;
  // true when it answered.
  bool allow_if_auto_would();

 private:
  struct Held {
    ApprovalAnswer::Sender sender;
    bool auto_would_allow = false;
  };
  mutable std::mutex mutex_;
  std::optional<Held> held_;
};

// The key handler's y (deny false) or n / Esc (deny true).
bool answer_pending_approval(PendingApprovalHolder& holder, bool deny);
// Drops the pending answer, so the waiting turn reads a denial.
void clear_pending_approval(PendingApprovalHolder& holder);

}  // namespace tolvar::tui::chat
