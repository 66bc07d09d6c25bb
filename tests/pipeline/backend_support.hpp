/*
 * Captures what a run emits and lets its waits expire without real delay. A runner built here
 * holds a sink that appends to one mutex-guarded list, and the query methods work on copies of
 * that list, so a test may read while events still arrive. The log must outlive the runners and
 * sinks tied to it.
 */
#pragma once

// Shared pieces of the backend-to-delivery tests: a runner over a temporary
// project that records its events, and a wait clock that leaps to every
// deadline so a long budget runs out at once.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/wait.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::testing {

class EventLog {
 public:
  agent::events::EventSink sink() {
    // The callback keeps a raw pointer to this log, so moving or destroying the log while a sink
    // is in use leaves that pointer dangling.
    return agent::events::EventSink([this](agent::events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }
  std::vector<agent::events::EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // The mutex is not recursive, so the lock is taken inside events() and nowhere else on this
    // path.
    for (const auto& event : events())
      if (const auto* log = std::get_if<agent::events::Log>(&event)) out.push_back(log->text);
    return out;
  }
  bool has_line_starting(std::string_view prefix) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  bool has_line_containing(std::string_view needle) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(needle) != l.npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<agent::events::EngineEvent> events_;
};

// Time moves only when a wait would block: then straight to its deadline.
class LeapClock final : public agent::pipeline::WaitClock {
 public:
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline,
                  const std::function<bool()>& ready) const override {
    // Real time gets 20 ms to satisfy the predicate. If it does, the clock stays where it was.
    if (cv.wait_for(lock, std::chrono::milliseconds(20), ready)) return true;
    {
      std::lock_guard own(mutex_);
      // The maximum keeps time from running backwards: at 1h10m, a wait whose deadline is 1h05m
      // leaves the clock at 1h10m.
      now_ = std::max(now_, deadline);
    }
    // The predicate is asked once more with the caller's lock still held, so a late success
    // counts.
    return ready();
  }

 private:
  mutable std::mutex mutex_;
  mutable Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

inline agent::pipeline::AgentRunner make_runner(const std::filesystem::path& root, std::string requirement,
                                                std::shared_ptr<const runtime::Runtime> runtime, EventLog& log,
                                                std::string slug = "shop") {
  agent::pipeline::AgentRunner runner;
  runner.project_root = root;
  runner.slug = std::move(slug);
  runner.requirement = std::move(requirement);
  runner.backend = "claude-code";
  runner.runtime = std::move(runtime);
  runner.events = log.sink();
  return runner;
}

}  // namespace tolvar::testing
