#pragma once

// What the pipeline tests share: a recorder of the events a runner sends, a
// runner over a temporary project, the project itself with a HOME of its own,
// scripted-base rules, and two wait clocks the tests steer.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/wait.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::testing {

// Keeps every event in arrival order. Copies share one record, so a sink
// stays valid however the log that made it is moved or copied.
class EventLog {
 public:
  agent::events::EventSink sink() const {
    return agent::events::EventSink([shared = shared_](agent::events::EngineEvent event) {
      std::lock_guard lock(shared->mutex);
      shared->events.push_back(std::move(event));
      shared->arrived.notify_all();
    });
  }

  std::vector<agent::events::EngineEvent> all() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
  }
  void clear() const {
    std::lock_guard lock(shared_->mutex);
    shared_->events.clear();
  }
  std::size_t size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->events.size();
  }

  template <class T>
  std::vector<T> of() const {
    std::vector<T> found;
    for (const auto& event : all())
      if (const auto* value = std::get_if<T>(&event)) found.push_back(*value);
    return found;
  }

  // The texts of the progress lines, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> texts;
    for (const auto& log : of<agent::events::Log>()) texts.push_back(log.text);
    return texts;
  }
  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (auto& line : lines())
      if (line.starts_with(prefix)) found.push_back(std::move(line));
    return found;
  }
  bool has_line(std::string_view text) const { return any_line([&](const std::string& l) { return l == text; }); }
  bool has_line_starting(std::string_view prefix) const {
    return any_line([&](const std::string& l) { return l.starts_with(prefix); });
  }
  bool has_line_containing(std::string_view needle) const {
    return any_line([&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }

  // The status lines (none = cleared).
  std::vector<std::optional<std::string>> statuses() const {
    std::vector<std::optional<std::string>> texts;
    for (const auto& progress : of<agent::events::Progress>()) texts.push_back(progress.text);
    return texts;
  }

  // Waits (bounded) until `count` events of type T have arrived.
  template <class T>
  bool wait_for_count(std::size_t count) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->arrived.wait_for(lock, test_support::kEventWait, [&] {
      const auto n = std::count_if(shared_->events.begin(), shared_->events.end(),
                                   [](const auto& event) { return std::holds_alternative<T>(event); });
      return static_cast<std::size_t>(n) >= count;
    });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<agent::events::EngineEvent> events;
  };

  bool any_line(const std::function<bool(const std::string&)>& wanted) const {
    const auto texts = lines();
    return std::any_of(texts.begin(), texts.end(), wanted);
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// What a test runner is about; the defaults fit a small web app on Claude Code.
struct RunnerSetup {
  std::string slug = "demo";
  std::string requirement = "Build a todo app with login";
  std::string backend = "claude-code";
};

// A runner over `root` whose events go to `log`.
inline agent::pipeline::AgentRunner make_runner(const std::filesystem::path& root, const EventLog& log,
                                                std::shared_ptr<const runtime::Runtime> runtime = nullptr,
                                                RunnerSetup setup = {}) {
  agent::pipeline::AgentRunner runner;
  runner.project_root = root;
  runner.slug = std::move(setup.slug);
  runner.requirement = std::move(setup.requirement);
  runner.backend = std::move(setup.backend);
  runner.runtime = std::move(runtime);
  runner.events = log.sink();
  return runner;
}

struct ProjectSetup {
  std::string folder = "project";    // the project's folder name, which slugs may come from
  bool fast_retries = true;          // TOLVAR_RETRY_BASE_MS=1
  std::vector<std::string> cleared;  // variables unset for the project's life
};

// A project folder in a temporary directory, with a HOME of its own beside it
// and the environment the setup asks for, all restored at the end.
class TempProject {
 public:
  explicit TempProject(ProjectSetup setup = {})
      : root_(dir_.path() / setup.folder), home_("HOME", (dir_.path() / "home").c_str()) {
    std::filesystem::create_directories(root_);
    if (setup.fast_retries) env_.push_back(std::make_unique<test_support::ScopedEnv>("TOLVAR_RETRY_BASE_MS", "1"));
    for (auto& name : setup.cleared)
      env_.push_back(std::make_unique<test_support::ScopedEnv>(std::move(name), static_cast<const char*>(nullptr)));
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path output(std::string_view name) const { return root_ / "output" / name; }
  void write(const std::string& relative, std::string_view bytes) const {
    test_support::write_file(root_ / relative, bytes);
  }

 private:
  test_support::TempDir dir_;
  std::filesystem::path root_;
  test_support::ScopedEnv home_;
  std::vector<std::unique_ptr<test_support::ScopedEnv>> env_;
};

// A runner on a scripted base over a temporary project, its events recorded:
// by default the task-board app on Codex, goal mode left to the default.
class RunnerFixture {
 public:
  explicit RunnerFixture(std::shared_ptr<ScriptedRuntime> runtime,
                         std::string requirement = "Build a team task board web app")
      : RunnerFixture(std::move(runtime), RunnerSetup{"board", std::move(requirement), "codex"}) {}
  RunnerFixture(std::shared_ptr<ScriptedRuntime> runtime, RunnerSetup setup,
                ProjectSetup project = {.cleared = {"TOLVAR_NO_GOAL_MODE"}})
      : project_(std::move(project)),
        runtime_(std::move(runtime)),
        runner_(make_runner(project_.root(), log_, runtime_, std::move(setup))) {}

  const agent::pipeline::AgentRunner& runner() const { return runner_; }
  agent::pipeline::AgentRunner& mutable_runner() { return runner_; }
  const std::filesystem::path& root() const { return project_.root(); }
  ScriptedRuntime& runtime() { return *runtime_; }
  const EventLog& log() const { return log_; }
  void write(const std::string& relative, std::string_view bytes) const { project_.write(relative, bytes); }

 private:
  TempProject project_;
  EventLog log_;
  std::shared_ptr<ScriptedRuntime> runtime_;
  agent::pipeline::AgentRunner runner_;
};

// --- scripted-base rules ---------------------------------------------------------

using Rule = ScriptedRuntime::Rule;

// A rule answering `reply` to requests holding `needle` (empty: every request).
inline Rule reply_rule(std::string needle, std::string reply) {
  Rule rule;
  rule.needle = std::move(needle);
  rule.reply = std::move(reply);
  return rule;
}
// A rule failing with a host-process error.
inline Rule error_rule(std::string needle, std::string error) {
  Rule rule;
  rule.needle = std::move(needle);
  rule.error = std::move(error);
  return rule;
}
inline Rule timeout_rule(std::string needle) {
  Rule rule;
  rule.needle = std::move(needle);
  rule.timeout = true;
  return rule;
}
inline Rule delayed_rule(std::string needle, std::string reply, std::chrono::milliseconds delay) {
  Rule rule = reply_rule(std::move(needle), std::move(reply));
  rule.delay = delay;
  return rule;
}
inline Rule effect_rule(std::string needle, std::string reply,
                        std::function<void(const runtime::CompletionRequest&)> effect) {
  Rule rule = reply_rule(std::move(needle), std::move(reply));
  rule.effect = std::move(effect);
  return rule;
}

inline std::shared_ptr<ScriptedRuntime> scripted(std::vector<Rule> rules, ScriptedRuntime::Options options = {}) {
  return std::make_shared<ScriptedRuntime>(std::move(rules), options);
}
// A base that says it is the offline templates and answers nothing.
inline std::shared_ptr<ScriptedRuntime> offline_scripted() {
  ScriptedRuntime::Options options;
  options.offline = true;
  return scripted({}, options);
}

// The user message of a request.
inline std::string user_text(const runtime::CompletionRequest& request) {
  return request.messages.empty() ? std::string() : request.messages.back().content;
}

inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// --- wait clocks -------------------------------------------------------------------

// A clock that moves only when the test moves it. Waits poll the real
// condition every millisecond and end once the hand-set time reaches them.
class ManualClock final : public agent::pipeline::WaitClock {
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
    const auto give_up = std::chrono::steady_clock::now() + test_support::kEventWait;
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

// Time moves only when a wait would block: then straight to its deadline.
class LeapClock final : public agent::pipeline::WaitClock {
 public:
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline,
                  const std::function<bool()>& ready) const override {
    if (cv.wait_for(lock, std::chrono::milliseconds(20), ready)) return true;
    {
      std::lock_guard own(mutex_);
      now_ = std::max(now_, deadline);
    }
    return ready();
  }

 private:
  mutable std::mutex mutex_;
  mutable Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

}  // namespace tolvar::testing
