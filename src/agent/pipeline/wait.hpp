#pragma once

// Waiting on long work without leaving the user in the dark, and bounding a
// step by its time budget. The work runs on its own thread with a stop token
// tied to the caller's; a budget that runs out stops the work (its base call
// is cancelled and the child's process group killed) and joins it, so nothing
// of a dropped step outlives the call.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

// When heartbeat ticks fall due, counted from the start of the wait.
struct TickSchedule {
  std::chrono::milliseconds first{3000};
  std::chrono::milliseconds period{7000};
};

// The clock the wait helpers tell time by: the steady clock in a run. A test
// drives a clock of its own, so the status lines of a long wait can be shown
// without waiting that long.
class WaitClock {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WaitClock() = default;
  virtual Clock::time_point now() const = 0;
  // With `lock` held: waits on `cv` until `ready()` holds or this clock
  // reaches `deadline`; returns `ready()`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          Clock::time_point deadline, const std::function<bool()>& ready) const = 0;
};

class SteadyWaitClock final : public WaitClock {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline,
                  const std::function<bool()>& ready) const override {
    return cv.wait_until(lock, deadline, ready);
  }
};

// The steady clock (stateless, shared).
inline const WaitClock& steady_wait_clock() {
  static const SteadyWaitClock clock;
  return clock;
}

// The status line of a long wait: the label and the time so far as m:ss.
std::string heartbeat_status(std::string_view label, std::chrono::seconds elapsed);

// The heartbeat of work that says how far it got: the label, the time so far
// as m:ss, and the note.
std::string progress_status(std::string_view label, std::chrono::seconds elapsed, std::string_view note);

// How far the waited-on work got, read at each tick from any thread; empty
// while there is nothing to tell.
using ProgressNote = std::function<std::string()>;

namespace detail {

// `start + span`, held at the clock's last instant instead of overflowing.
inline WaitClock::Clock::time_point saturating_after(WaitClock::Clock::time_point start,
                                                     WaitClock::Clock::duration span) {
  using Clock = WaitClock::Clock;
  if (span <= Clock::duration::zero()) return start;
  if (span >= Clock::time_point::max() - start) return Clock::time_point::max();
  return start + span;
}

// Runs `work` on a thread; calls `on_tick(elapsed)` at each due tick while it
// runs; when `budget` passes first, stops the work and joins it. Returns the
// work's result (its exception is rethrown), or none when the budget ran out.
template <class T>
std::optional<T> run_watched(const std::function<T(std::stop_token)>& work, std::stop_token outer,
                             std::optional<TickSchedule> ticks,
                             const std::function<void(std::chrono::steady_clock::duration)>& on_tick,
                             std::optional<std::chrono::steady_clock::duration> budget,
                             const WaitClock& clock = steady_wait_clock()) {
  using Clock = WaitClock::Clock;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<T> result;
  std::exception_ptr failure;
  const auto start = clock.now();
  std::jthread worker([&](std::stop_token own) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(work(own));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    result = std::move(value);
    failure = error;
    done = true;
    done_cv.notify_all();
  });
  std::stop_callback forward(outer, [&] { worker.request_stop(); });
  // A period of zero would never move the next tick past now.
  const auto period = ticks ? std::max<Clock::duration>(ticks->period, std::chrono::milliseconds(1))
                            : Clock::duration::zero();
  // The clock's last instant stands for "never".
  constexpr auto kNever = Clock::time_point::max();
  auto next_tick = ticks ? saturating_after(start, ticks->first) : kNever;
  const auto deadline = budget ? saturating_after(start, *budget) : kNever;
  const std::function<bool()> finished = [&] { return done; };
  bool timed_out = false;
  {
    std::unique_lock lock(mutex);
    while (!done) {
      const auto wake = std::min(next_tick, deadline);
      if (wake == kNever) {
        done_cv.wait(lock, finished);
        break;
      }
      if (clock.wait_until(lock, done_cv, wake, finished)) break;
      const auto now = clock.now();
      if (deadline != kNever && now >= deadline) {
        timed_out = true;
        break;
      }
      if (next_tick != kNever && now >= next_tick) {
        lock.unlock();
        // A clock that went backwards shows zero.
        on_tick(now > start ? now - start : Clock::duration::zero());
        lock.lock();
        while (next_tick != kNever && next_tick <= now) next_tick = saturating_after(next_tick, period);
      }
    }
  }
  if (timed_out) {
    worker.request_stop();
    worker.join();
    return std::nullopt;
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace detail

// Awaits `work` and returns its result. When `announce` is set, first shows
// the catalog's "wait.announce" line; from 3 s on, every 7 s, the status line says the work
// is still going (and how far it got, when `note` tells); the status is
// cleared when it ends.
template <class T>
T wait_with_heartbeat(const events::EventSink& sink, std::string_view label, bool announce,
                      const std::function<T(std::stop_token)>& work, std::stop_token stop = {},
                      TickSchedule ticks = {}, const WaitClock& clock = steady_wait_clock(),
                      const ProgressNote& note = {}) {
  if (announce) sink.emit(events::Log{i18n::t_args("wait.announce", {label})});
  const std::string owned_label(label);
  struct ClearStatus {
    const events::EventSink& sink;
    ~ClearStatus() { sink.emit(events::Progress{}); }
  } clear{sink};
  auto result = detail::run_watched<T>(
      work, stop, ticks,
      [&](std::chrono::steady_clock::duration elapsed) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
        const std::string told = note ? note() : std::string();
        sink.emit(events::Progress{told.empty() ? heartbeat_status(owned_label, secs)
                                                : progress_status(owned_label, secs, told)});
      },
      std::nullopt, clock);
  return std::move(*result);
}

// The runner's announced form, used for the knowledge builds and HyDE.
template <class T>
T with_wait_ticker(const AgentRunner& runner, std::string_view label, const std::function<T(std::stop_token)>& work,
                   std::stop_token stop = {}, TickSchedule ticks = {}, const WaitClock& clock = steady_wait_clock(),
                   const ProgressNote& note = {}) {
  return wait_with_heartbeat<T>(runner.events, label, true, work, stop, ticks, clock, note);
}

// Runs `work` for at most `budget`; none when the budget ran out first (the
// work was stopped and joined) or the caller's stop ended it.
template <class T>
std::optional<T> with_budget(std::chrono::seconds budget, const std::function<T(std::stop_token)>& work,
                             std::stop_token stop = {}, const WaitClock& clock = steady_wait_clock()) {
  const auto span = budget >= std::chrono::duration_cast<std::chrono::seconds>(WaitClock::Clock::duration::max())
                        ? WaitClock::Clock::duration::max()
                        : std::chrono::duration_cast<WaitClock::Clock::duration>(budget);
  try {
    auto result = detail::run_watched<T>(work, stop, std::nullopt, [](auto) {}, span, clock);
    if (stop.stop_requested()) return std::nullopt;
    return result;
  } catch (...) {
    // A step the caller stopped ends quietly, whatever it threw on the way out.
    if (stop.stop_requested()) return std::nullopt;
    throw;
  }
}

}  // namespace tolvar::agent::pipeline
