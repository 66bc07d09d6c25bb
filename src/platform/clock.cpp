#include "platform/clock.hpp"

#include <condition_variable>
#include <mutex>

namespace tolvar::platform {

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

  bool sleep_until(time_point until, std::stop_token stop) const override {
    // A condition variable woken by the stop callback: a stopped run must not
    // sit out a 30-second back-off.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
  }

  bool wait_until(time_point until, std::stop_token stop) const override { return sleep_until(until, std::move(stop)); }
};

}  // namespace

Clock::time_point Clock::later(duration span) const {
  const time_point start = now();
  if (span <= duration::zero()) return start;
  if (span >= time_point::max() - start) return time_point::max();
  return start + span;
}

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace tolvar::platform
