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

namespace tolvar::agent::pipeline {

// When heartbeat ticks fall due; tests shorten them.
struct TickSchedule {
  std::chrono::milliseconds first{3000};
  std::chrono::milliseconds period{7000};
};

// "{label} 仍在进行(已 {m}:{ss})— 底座在后台干活,请稍候".
std::string heartbeat_status(std::string_view label, std::chrono::seconds elapsed);

namespace detail {

// Runs `work` on a thread; calls `on_tick(elapsed)` at each due tick while it
// runs and `on_deadline()` once when `deadline` passes first (after which the
// work is stopped). Returns once the work's thread has ended.
template <class T>
std::optional<T> run_watched(const std::function<T(std::stop_token)>& work, std::stop_token outer,
                             std::optional<TickSchedule> ticks,
                             const std::function<void(std::chrono::steady_clock::duration)>& on_tick,
                             std::optional<std::chrono::steady_clock::duration> budget) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<T> result;
  std::exception_ptr failure;
  const auto start = Clock::now();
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
  auto next_tick = ticks ? std::optional<Clock::time_point>(start + ticks->first) : std::nullopt;
  const auto deadline = budget ? std::optional<Clock::time_point>(start + *budget) : std::nullopt;
  bool timed_out = false;
  {
    std::unique_lock lock(mutex);
    while (!done) {
      auto wake = Clock::time_point::max();
      if (next_tick) wake = std::min(wake, *next_tick);
      if (deadline) wake = std::min(wake, *deadline);
      if (wake == Clock::time_point::max()) {
        done_cv.wait(lock, [&] { return done; });
        break;
      }
      if (done_cv.wait_until(lock, wake, [&] { return done; })) break;
      const auto now = Clock::now();
      if (deadline && now >= *deadline) {
        timed_out = true;
        break;
      }
      if (next_tick && now >= *next_tick) {
        lock.unlock();
        on_tick(now - start);
        lock.lock();
        while (*next_tick <= now) *next_tick += ticks->period;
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
// "[wait] 正在{label}…"; from 3 s on, every 7 s, the status line says the work
// is still going; the status is cleared when it ends.
template <class T>
T wait_with_heartbeat(const events::EventSink& sink, std::string_view label, bool announce,
                      const std::function<T(std::stop_token)>& work, std::stop_token stop = {},
                      TickSchedule ticks = {}) {
  if (announce) sink.emit(events::Log{"[wait] 正在" + std::string(label) + "…"});
  const std::string owned_label(label);
  struct ClearStatus {
    const events::EventSink& sink;
    ~ClearStatus() { sink.emit(events::Progress{}); }
  } clear{sink};
  auto result = detail::run_watched<T>(
      work, stop, ticks,
      [&](std::chrono::steady_clock::duration elapsed) {
        sink.emit(events::Progress{
            heartbeat_status(owned_label, std::chrono::duration_cast<std::chrono::seconds>(elapsed))});
      },
      std::nullopt);
  return std::move(*result);
}

// The runner's announced form, used for the knowledge builds and HyDE.
template <class T>
T with_wait_ticker(const AgentRunner& runner, std::string_view label, const std::function<T(std::stop_token)>& work,
                   std::stop_token stop = {}, TickSchedule ticks = {}) {
  return wait_with_heartbeat<T>(runner.events, label, true, work, stop, ticks);
}

// Runs `work` for at most `budget`; none when the budget ran out first (the
// work was stopped and joined) or the caller's stop ended it.
template <class T>
std::optional<T> with_budget(std::chrono::seconds budget, const std::function<T(std::stop_token)>& work,
                             std::stop_token stop = {}) {
  return detail::run_watched<T>(work, stop, std::nullopt, [](auto) {}, budget);
}

}  // namespace tolvar::agent::pipeline
