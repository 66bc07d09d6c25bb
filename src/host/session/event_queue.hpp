#pragma once

// The bounded queue of one session's events (room for 256). Producers hold
// `EventSender`s; the queue closes when the last one is gone. The session
// holds the one `EventReceiver`; once it is gone every send fails, so a
// producer never waits on a consumer that no longer exists. A receive that
// gives up (deadline or stop) takes nothing, so no event is ever lost.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "host/session/session.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host::session {

inline constexpr std::size_t kEventQueueCapacity = 256;

namespace detail {
struct EventQueueState {
  explicit EventQueueState(std::size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::condition_variable_any has_item;
  std::condition_variable_any has_room;
  std::deque<SessionEvent> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_gone = false;
};
}  // namespace detail

class EventSender {
 public:
  EventSender() = default;
  EventSender(const EventSender& other);
  EventSender& operator=(const EventSender& other);
  EventSender(EventSender&& other) noexcept = default;
  EventSender& operator=(EventSender&& other) noexcept;
  ~EventSender();

  // Waits for room; false when the receiver is gone or `stop` is requested.
  bool send(SessionEvent event, std::stop_token stop = {}) const;
  // Queues without waiting; false (event dropped) when full or the receiver is gone.
  bool offer(SessionEvent event) const;
  // Gives up this producing end now.
  void reset();
  bool valid() const noexcept { return state_ != nullptr; }

 private:
  friend class EventReceiver;
  friend std::pair<EventSender, class EventReceiver> make_event_queue(std::size_t);
  explicit EventSender(std::shared_ptr<detail::EventQueueState> state);
  std::shared_ptr<detail::EventQueueState> state_;
};

class EventReceiver {
 public:
  EventReceiver() = default;
  EventReceiver(EventReceiver&&) noexcept = default;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  std::optional<SessionEvent> receive(platform::Deadline deadline = platform::Deadline::never(),
                                      std::stop_token stop = {});
  std::optional<SessionEvent> try_receive();
  // Closed (no sender left) and empty.
  bool finished() const;
  std::size_t size() const;

 private:
  friend std::pair<EventSender, EventReceiver> make_event_queue(std::size_t);
  explicit EventReceiver(std::shared_ptr<detail::EventQueueState> state) : state_(std::move(state)) {}
  void release();
  std::shared_ptr<detail::EventQueueState> state_;
};

std::pair<EventSender, EventReceiver> make_event_queue(std::size_t capacity = kEventQueueCapacity);

}  // namespace tolvar::host::session
