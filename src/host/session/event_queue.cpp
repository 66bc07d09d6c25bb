/*
 * Passes session events from any number of senders to one receiver through a shared state guarded
 * by one mutex. Senders push at the back under the lock and then signal has_item; the receiver
 * pops the front and signals has_room. The senders count and receiver_gone tell each side when the
 * other has left. Both ends share ownership of the state, so it lives until the last of them lets
 * go.
 */
#include "host/session/event_queue.hpp"

namespace tolvar::host::session {

EventSender::EventSender(std::shared_ptr<detail::EventQueueState> state) : state_(std::move(state)) {
  // The count rises only here. The defaulted move constructor just passes the pointer on, so a
  // moved sender stays counted once.
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

EventSender::EventSender(const EventSender& other) : EventSender(other.state_) {}

EventSender& EventSender::operator=(const EventSender& other) {
  if (this != &other) {
    EventSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EventSender& EventSender::operator=(EventSender&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventSender::~EventSender() { reset(); }

void EventSender::reset() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // The receiver may be waiting for the count to reach 0. The pointer is dropped last because it
  // may be the one keeping has_item alive.
  state_->has_item.notify_all();
  state_.reset();
}

bool EventSender::send(SessionEvent event, std::stop_token stop) const {
  if (!state_) return false;
  auto& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    // A stop ends only the wait: if there is room, the event is queued even when stop was already
    // requested.
    s.has_room.wait(lock, stop, [&] { return s.receiver_gone || s.items.size() < s.capacity; });
    if (s.receiver_gone || s.items.size() >= s.capacity) return false;
    s.items.push_back(std::move(event));
  }
  s.has_item.notify_one();
  return true;
}

bool EventSender::offer(SessionEvent event) const {
  if (!state_) return false;
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.receiver_gone || s.items.size() >= s.capacity) return false;
    s.items.push_back(std::move(event));
  }
  s.has_item.notify_one();
  return true;
}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventReceiver::~EventReceiver() { release(); }

void EventReceiver::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    // Events not yet received are discarded, and senders blocked on a full queue then wake and
    // return false.
    state_->items.clear();
  }
  state_->has_room.notify_all();
  state_.reset();
}

std::optional<SessionEvent> EventReceiver::receive(platform::Deadline deadline, std::stop_token stop) {
  if (!state_) return std::nullopt;
  auto& s = *state_;
  std::optional<SessionEvent> item;
  {
    std::unique_lock lock(s.mutex);
    // With no sender left nothing more can arrive, so waiting ends; events still queued are handed
    // out first.
    const auto ready = [&] { return !s.items.empty() || s.senders == 0; };
    if (deadline.is_never()) {
      s.has_item.wait(lock, stop, ready);
    } else {
      s.has_item.wait_until(lock, stop, deadline.time_point(), ready);
    }
    // A wait that was stopped takes nothing, so its caller can never drop an event.
    if (s.items.empty() || stop.stop_requested()) return std::nullopt;
    item.emplace(std::move(s.items.front()));
    s.items.pop_front();
  }
  s.has_room.notify_one();
  return item;
}

std::optional<SessionEvent> EventReceiver::try_receive() {
  // The predicate is tested before any waiting, so an event already queued is returned.
  return receive(platform::Deadline::after(std::chrono::nanoseconds(0)));
}

bool EventReceiver::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->senders == 0 && state_->items.empty();
}

std::size_t EventReceiver::size() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->items.size();
}

std::pair<EventSender, EventReceiver> make_event_queue(std::size_t capacity) {
  auto state = std::make_shared<detail::EventQueueState>(capacity);
  return {EventSender(state), EventReceiver(state)};
}

}  // namespace tolvar::host::session
