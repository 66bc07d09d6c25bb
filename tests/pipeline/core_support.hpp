#pragma once

// Helpers of the runner-core tests: a recorder of the events a runner sends,
// a clock the tests move by hand, and a runner over a temporary project.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/wait.hpp"

namespace tolvar::agent::pipeline::core_testing {

// Keeps every event in arrival order; a test can wait for one to arrive.
class EventLog {
 public:
  events::EventSink sink() {
    return events::EventSink([this](events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      cv_.notify_all();
    });
  }

  std::vector<events::EngineEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  template <class T>
  std::vector<T> of() const {
    std::vector<T> found;
    for (const auto& event : all())
      if (const auto* value = std::get_if<T>(&event)) found.push_back(*value);
    return found;
  }

  // The texts of the progress lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> texts;
    for (const auto& log : of<events::Log>()) texts.push_back(log.text);
    return texts;
  }

  // The status lines (none = cleared).
  std::vector<std::optional<std::string>> statuses() const {
    std::vector<std::optional<std::string>> texts;
    for (const auto& progress : of<events::Progress>()) texts.push_back(progress.text);
    return texts;
  }

  // Waits (at most 20 s) until `count` events of type T have arrived.
  template <class T>
  bool wait_for_count(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      std::size_t n = 0;
      for (const auto& event : events_) n += std::holds_alternative<T>(event) ? 1 : 0;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<events::EngineEvent> events_;
};

// A clock that moves only when the test moves it. Waits poll the real
// condition every millisecond and end once the hand-set time reaches them.
class ManualClock final : public WaitClock {
 public:
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void advance(Clock::duration step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline,
                  const std::function<bool()>& ready) const override {
    while (!ready()) {
      {
        std::lock_guard guard(mutex_);
        if (now_ >= deadline) {
          waiting_.reset();
          return false;
        }
        waiting_ = deadline;
      }
      cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard guard(mutex_);
    waiting_.reset();
    return true;
  }

  // Returns once a waiter waits for a moment still ahead: every tick that the
  // last `advance` made due has been handled.
  bool settle() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      {
        std::lock_guard lock(mutex_);
        if (waiting_ && *waiting_ > now_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  Clock::time_point now_{std::chrono::hours(1)};
  mutable std::optional<Clock::time_point> waiting_;
};

// A runner over `root` whose events go to `log`.
inline AgentRunner make_runner(const std::filesystem::path& root, EventLog& log,
                               std::shared_ptr<const runtime::Runtime> runtime = nullptr) {
  AgentRunner runner;
  runner.project_root = root;
  runner.slug = "demo";
  runner.requirement = "Build a todo app with login";
  runner.backend = "claude-code";
  runner.runtime = std::move(runtime);
  runner.events = log.sink();
  return runner;
}

}  // namespace tolvar::agent::pipeline::core_testing
