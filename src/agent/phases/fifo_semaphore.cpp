/*
 * Hands out a fixed number of permits in strict ticket order, with one mutex guarding both the
 * free count and the queue. A waiter takes a ticket, sleeps until it is first and a permit is
 * free, then leaves the queue; a dropped permit raises the count and wakes the waiters. Permits
 * share ownership of the state, so one may outlive its semaphore.
 */
#include "agent/phases/fifo_semaphore.hpp"

#include <algorithm>

namespace tolvar::agent::phases {

struct FifoSemaphore::State {
  explicit State(std::uint64_t permits) : capacity(permits), free(permits) {}
  const std::uint64_t capacity;
  mutable std::mutex mutex;
  std::condition_variable_any changed;
  std::uint64_t free;
  std::deque<std::uint64_t> queue;  // tickets of the waiters, oldest first
  std::uint64_t next_ticket = 0;
};

FifoSemaphore::FifoSemaphore(std::uint64_t permits) : state_(std::make_shared<State>(permits)) {}

std::optional<FifoSemaphore::Permit> FifoSemaphore::acquire(std::stop_token stop) {
  std::unique_lock lock(state_->mutex);
  const std::uint64_t ticket = state_->next_ticket++;
  state_->queue.push_back(ticket);
  // The predicate has the last word: a waiter that is first with a permit free is granted it even
  // if stop was already requested.
  const bool granted = state_->changed.wait(lock, stop, [&] {
    return state_->free > 0 && state_->queue.front() == ticket;
  });
  if (!granted) {
    // Stopped: leave the queue; the waiter behind us may now be first.
    state_->queue.erase(std::find(state_->queue.begin(), state_->queue.end(), ticket));
    lock.unlock();
    state_->changed.notify_all();
    return std::nullopt;
  }
  state_->queue.pop_front();
  --state_->free;
  // When two permits are freed together, the second waiter may have woken while it was not yet
  // first, so the first must wake it again.
  const bool more = state_->free > 0 && !state_->queue.empty();
  lock.unlock();
  if (more) state_->changed.notify_all();
  return Permit(state_);
}

std::optional<FifoSemaphore::Permit> FifoSemaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  // A free permit is not enough while someone queues, or this call would overtake them.
  if (state_->free == 0 || !state_->queue.empty()) return std::nullopt;
  --state_->free;
  return Permit(state_);
}

std::uint64_t FifoSemaphore::capacity() const noexcept { return state_->capacity; }

std::uint64_t FifoSemaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->free;
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

FifoSemaphore::Permit& FifoSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

FifoSemaphore::Permit::~Permit() { release(); }

void FifoSemaphore::Permit::release() noexcept {
  // A moved-from permit holds no state, so each permit is returned once.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->free;
  }
  // The reset comes last because this permit may be the final owner of the condition variable.
  state_->changed.notify_all();
  state_.reset();
}

}  // namespace tolvar::agent::phases
