#pragma once

// A typed multi-producer, multi-consumer FIFO channel. A pop that times out or
// is stopped removes nothing, so waiting on a channel is always cancel-safe.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/deadline.hpp"

namespace tolvar::platform {

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `item`; false (and the item dropped) once the channel is closed.
  bool push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // No further pushes; queued items can still be popped.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The oldest item, or nothing when none is queued (never blocks).
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  // Waits for the oldest item until `deadline` passes, `stop` is requested or
  // the channel is closed and empty; gives nothing in those three cases.
  std::optional<T> pop(Deadline deadline, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const auto has_item_or_closed = [this] { return !items_.empty() || closed_; };
    if (deadline.is_never()) {
      ready_.wait(lock, stop, has_item_or_closed);
    } else {
      ready_.wait_until(lock, stop, deadline.time_point(), has_item_or_closed);
    }
    return take_locked();
  }

  // Waits without a deadline (until an item, a close or `stop`).
  std::optional<T> pop(std::stop_token stop = {}) { return pop(Deadline::never(), std::move(stop)); }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // True once closed and drained: no pop can ever give an item again.
  bool is_finished() const {
    std::lock_guard lock(mutex_);
    return closed_ && items_.empty();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::optional<T> take_locked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace tolvar::platform
