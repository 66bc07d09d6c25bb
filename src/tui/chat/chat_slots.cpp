/*
 * Passes sessions, questions and trust answers between threads, each holder under its own mutex.
 * Displaced sessions and senders are moved out under the lock and ended, answered or destroyed
 * after it is released. For a trust pause, the turn blocks in ApprovalAnswer::wait while its
 * Sender sits in PendingApprovalHolder; answering, clearing or replacing that Sender settles the
 * answer and wakes the turn.
 */
#include "tui/chat/chat_slots.hpp"

#include <chrono>
#include <utility>

namespace tolvar::tui::chat {

namespace {

// How often a pause re-reads its clock while nothing else wakes it.
constexpr std::chrono::milliseconds kClockPoll{20};

}  // namespace

SlotValue ChatSessionSlot::take() {
  std::lock_guard guard(mutex_);
  return std::exchange(value_, SlotValue{});
}

// The caller passes its lock as proof that it holds mutex_. Calling take() instead would lock the
// same non-recursive mutex twice.
SlotValue ChatSessionSlot::take_locked(const std::unique_lock<std::mutex>& held) {
  (void)held;
  return std::exchange(value_, SlotValue{});
}

SlotValue ChatSessionSlot::fill_if_empty(SlotValue value) {
  std::lock_guard guard(mutex_);
  // A refused value goes back to the caller, who still owns its session; an empty result means it
  // was stored.
  if (!std::holds_alternative<std::monostate>(value_)) return value;
  value_ = std::move(value);
  return SlotValue{};
}

void ChatSessionSlot::store_ready(std::unique_ptr<BaseSession> session) {
  if (!session) return;
  SlotValue displaced;
  {
    std::lock_guard guard(mutex_);
    displaced = std::exchange(value_, ReadySession{std::move(session)});
  }
  // A session found in the slot meanwhile (a preload) is dropped outside the lock.
  if (auto old = session_of(std::move(displaced))) old->end();
}

bool ChatSessionSlot::empty() const {
  std::lock_guard guard(mutex_);
  return std::holds_alternative<std::monostate>(value_);
}

std::unique_ptr<BaseSession> session_of(SlotValue value) {
  if (auto* preloaded = std::get_if<PreloadedSession>(&value)) return std::move(preloaded->session);
  if (auto* ready = std::get_if<ReadySession>(&value)) return std::move(ready->session);
  return nullptr;
}

std::optional<PendingAskHolder::Questions> PendingAskHolder::take() {
  std::lock_guard guard(mutex_);
  return std::exchange(questions_, std::nullopt);
}

void PendingAskHolder::store(Questions questions) {
  std::lock_guard guard(mutex_);
  questions_ = std::move(questions);
}

void PendingAskHolder::clear() {
  std::lock_guard guard(mutex_);
  questions_.reset();
}

ApprovalAnswer::Outcome ApprovalAnswer::wait(const platform::Clock& clock, platform::Clock::time_point until,
                                             std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Checked before stop and deadline, so an answer that has already arrived wins over both.
    if (settled_) {
      if (!deny_) return Outcome::Closed;
      return *deny_ ? Outcome::Denied : Outcome::Allowed;
    }
    if (stop.stop_requested()) return Outcome::Stopped;
    if (clock.now() >= until) return Outcome::TimedOut;
    // Neither a stop request nor the clock notifies changed_, so the wait wakes at least about
    // every 20 ms to look at them.
    changed_.wait_for(lock, kClockPoll);
  }
}

void ApprovalAnswer::settle(std::optional<bool> deny) {
  {
    std::lock_guard guard(mutex_);
    // The first settlement stands; later ones change nothing.
    if (settled_) return;
    settled_ = true;
    deny_ = deny;
  }
  changed_.notify_all();
}

ApprovalAnswer::Sender& ApprovalAnswer::Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // The old target is settled as closed before it is replaced, or its waiter would sit until the
    // deadline.
    if (target_) target_->settle(std::nullopt);
    target_ = std::move(other.target_);
  }
  return *this;
}

ApprovalAnswer::Sender::~Sender() {
  if (target_) target_->settle(std::nullopt);
}

void ApprovalAnswer::Sender::answer(bool deny) {
  if (!target_) return;
  target_->settle(deny);
  // Letting go of the target makes a second answer() and the destructor do nothing.
  target_.reset();
}

void PendingApprovalHolder::store(ApprovalAnswer::Sender sender, bool auto_would_allow) {
  // Declared outside the block so that the old sender dies after the unlock: its destructor takes
  // the answer's own mutex.
  std::optional<Held> displaced;
  {
    std::lock_guard guard(mutex_);
    displaced = std::exchange(held_, Held{std::move(sender), auto_would_allow});
  }
}

bool PendingApprovalHolder::pending() const {
  std::lock_guard guard(mutex_);
  return held_.has_value();
}

void PendingApprovalHolder::clear() {
  std::optional<Held> dropped;
  {
    std::lock_guard guard(mutex_);
    dropped = std::exchange(held_, std::nullopt);
  }
}

bool PendingApprovalHolder::answer(bool deny) {
  std::optional<Held> taken;
  {
    std::lock_guard guard(mutex_);
    taken = std::exchange(held_, std::nullopt);
  }
  if (!taken) return false;
  taken->sender.answer(deny);
  return true;
}

bool PendingApprovalHolder::allow_if_auto_would() {
  std::optional<Held> taken;
  {
    std::lock_guard guard(mutex_);
    // Tested and taken under one lock, so the pause that was checked is the one that gets
    // answered.
    if (!held_ || !held_->auto_would_allow) return false;
    taken = std::exchange(held_, std::nullopt);
  }
  taken->sender.answer(false);
  return true;
}

bool answer_pending_approval(PendingApprovalHolder& holder, bool deny) { return holder.answer(deny); }

void clear_pending_approval(PendingApprovalHolder& holder) { holder.clear(); }

}  // namespace tolvar::tui::chat
