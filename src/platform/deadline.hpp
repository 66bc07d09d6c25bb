#pragma once

// A point in time by which a blocking wait must give up. Every wait of the
// process layer takes one, so no call can block forever by accident.

#include <chrono>

namespace tolvar::platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline that never passes.
  static Deadline never() noexcept { return Deadline(Clock::time_point::max()); }
  // Now plus `span`; a span too large to represent never passes.
  static Deadline after(Clock::duration span) noexcept {
    const auto now = Clock::now();
    if (span <= Clock::duration::zero()) return Deadline(now);
    if (span >= Clock::time_point::max() - now) return never();
    return Deadline(now + span);
  }
  static Deadline at(Clock::time_point point) noexcept { return Deadline(point); }

  bool is_never() const noexcept { return point_ == Clock::time_point::max(); }
  Clock::time_point time_point() const noexcept { return point_; }
  bool expired() const noexcept { return !is_never() && Clock::now() >= point_; }

  // Time left, zero once passed; Clock::duration::max() for `never`.
  Clock::duration remaining() const noexcept {
    if (is_never()) return Clock::duration::max();
    const auto now = Clock::now();
    return now >= point_ ? Clock::duration::zero() : point_ - now;
  }

  // The earlier of the two.
  Deadline earlier(Deadline other) const noexcept { return other.point_ < point_ ? other : *this; }

  // Milliseconds for poll(2): -1 for `never`, rounded up so a wait never ends early.
  int poll_timeout_ms() const noexcept {
    if (is_never()) return -1;
    const auto left = remaining();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
  }

 private:
  explicit Deadline(Clock::time_point point) noexcept : point_(point) {}
  Clock::time_point point_;
};

}  // namespace tolvar::platform
