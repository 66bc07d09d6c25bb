#pragma once

// A point in time by which a blocking wait must give up. Every wait of the
// process layer takes one, so no call can block forever by accident.

#include <chrono>
#include <cstdint>
#include <ratio>
#include <type_traits>

namespace tolvar::platform {

// The longest wait we ever represent: a hundred years, far beyond any run and
// small enough that adding it to a clock reading cannot overflow. A time-out
// set larger than this means "practically never", not an overflow.
inline constexpr std::chrono::seconds kPracticallyNever{100LL * 365 * 24 * 3600};

// `span` in the steady clock's units, saturated at `kPracticallyNever`
// (negative spans become zero), so a huge setting never wraps around into a
// wait that has already passed.
template <class Rep, class Period>
constexpr std::chrono::steady_clock::duration saturating_wait(std::chrono::duration<Rep, Period> span) noexcept {
  static_assert(std::ratio_greater_equal_v<Period, std::nano>, "finer than the clock");
  using Target = std::chrono::steady_clock::duration;
  if (span <= std::chrono::duration<Rep, Period>::zero()) return Target::zero();
  if (span >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(kPracticallyNever))
    return std::chrono::duration_cast<Target>(kPracticallyNever);
  return std::chrono::duration_cast<Target>(span);
}

// Whole seconds, as settings hold them, to a saturated wait.
constexpr std::chrono::steady_clock::duration saturating_seconds(std::uint64_t secs) noexcept {
  const auto longest = static_cast<std::uint64_t>(kPracticallyNever.count());
  return saturating_wait(std::chrono::seconds(static_cast<std::int64_t>(secs < longest ? secs : longest)));
}

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline that never passes.
  static Deadline never() noexcept { return Deadline(Clock::time_point::max()); }
  // Now plus `span`; a span of `kPracticallyNever` or more never passes.
  static Deadline after(Clock::duration span) noexcept {
    const auto now = Clock::now();
    if (span <= Clock::duration::zero()) return Deadline(now);
    if (span >= kPracticallyNever || span >= Clock::time_point::max() - now) return never();
    return Deadline(now + span);
  }
  // Any other unit (seconds, hours) is saturated before it is converted, so
  // a span beyond the clock's range never wraps around into the past.
  template <class Rep, class Period>
    requires(!std::is_same_v<std::chrono::duration<Rep, Period>, Clock::duration>)
  static Deadline after(std::chrono::duration<Rep, Period> span) noexcept {
    return after(saturating_wait(span));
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
