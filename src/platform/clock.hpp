#pragma once

// The time source of long-running work that waits for minutes (run budgets,
// idle windows, retry back-off, heartbeats). Taking it as a parameter lets a
// test drive those waits on a simulated clock in milliseconds.

#include <chrono>
#include <stop_token>

namespace tolvar::platform {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual time_point now() const = 0;
  // Puts the calling thread to sleep until `until` (a simulated clock jumps
  // there at once). False when `stop` was requested first.
  virtual bool sleep_until(time_point until, std::stop_token stop) const = 0;
  // Waits until the clock reaches `until` without moving it: the steady
  // clock sleeps; a simulated one waits for another thread to move time on.
  // For timers that run beside the work they time. False when stopped first.
  virtual bool wait_until(time_point until, std::stop_token stop) const = 0;

  bool sleep_for(duration span, std::stop_token stop) const { return sleep_until(later(span), std::move(stop)); }
  // Now plus `span`, saturated so a huge span never wraps into the past.
  time_point later(duration span) const;
};

// The process's steady clock.
const Clock& steady_clock();

}  // namespace tolvar::platform
