/*
 * Tests build rules with the small rule functions, wrap them with `scripted`, and hand the runtime
 * to `RunnerFixture`, which wires it, a private environment and an `EventLog` sink into one
 * `AgentRunner`. After a run, a test reads the events through the fixture and the requests through
 * the runtime that it shares with the runner. The sink keeps a raw pointer to the log, so the log
 * has to outlive the runner that holds the sink. One mutex guards the event list, so a run may
 * report from more than one thread.
 */
#pragma once

// A runner over a temporary project with a scripted runtime, whose events are
// recorded for the documents-phase tests. Each fixture has its own HOME.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::docs_test {

namespace events = agent::events;

class EventLog {
 public:
  events::EventSink sink() {
    // Captures `this`, so the log must stay at its address while a copy of the sink can still be
    // called. The mutex member already rules out copying or moving the log.
    return events::EventSink([this](events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }
  std::vector<events::EngineEvent> all() const {
    // Returns a copy made under the lock: the readers below walk their own vector, and an event
    // arriving meanwhile can't invalidate it.
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The progress lines, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& event : all()) {
      if (const auto* log = std::get_if<events::Log>(&event)) out.push_back(log->text);
    }
    return out;
  }
  // The progress lines that start with `prefix`.
  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }
  bool has_line(std::string_view text) const {
    const auto all_lines = lines();
    // Compares whole lines; for a partial match use `lines_starting`.
    return std::find(all_lines.begin(), all_lines.end(), text) != all_lines.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<events::EngineEvent> events_;
};

// A project directory, a HOME of its own, fast retries and a runner on `runtime`.
class RunnerFixture {
 public:
  explicit RunnerFixture(std::shared_ptr<testing::ScriptedRuntime> runtime,
                         std::string requirement = "Build a team task board web app")
      : home_("HOME", (home_dir_.path()).c_str()),
        retry_("TOLVAR_RETRY_BASE_MS", "1"),
        goal_("TOLVAR_NO_GOAL_MODE", nullptr),
        runtime_(std::move(runtime)) {
    runner_.project_root = project_.path();
    runner_.slug = "board";
    runner_.requirement = std::move(requirement);
    runner_.backend = "codex";
    runner_.runtime = runtime_;
    runner_.events = log_.sink();
  }

  const agent::pipeline::AgentRunner& runner() const { return runner_; }
  agent::pipeline::AgentRunner& mutable_runner() { return runner_; }
  const std::filesystem::path& root() const { return project_.path(); }
  // Dereferences the shared pointer, so the fixture needs a non-null runtime.
  testing::ScriptedRuntime& runtime() { return *runtime_; }
  const EventLog& log() const { return log_; }

  void write(const std::string& relative, std::string_view bytes) const {
    // An absolute `relative` would replace the root in the path join and write outside the
    // project.
    test_support::write_file(root() / relative, bytes);
  }

 private:
  // Members are built in this order and destroyed in reverse: `home_dir_` must exist before
  // `home_` takes its path, and `runner_`, which holds the sink, goes before `log_`.
  test_support::TempDir home_dir_;
  test_support::TempDir project_;
  test_support::ScopedEnv home_;
  test_support::ScopedEnv retry_;
  test_support::ScopedEnv goal_;
  EventLog log_;
  std::shared_ptr<testing::ScriptedRuntime> runtime_;
  agent::pipeline::AgentRunner runner_;
};

inline std::shared_ptr<testing::ScriptedRuntime> scripted(std::vector<testing::ScriptedRuntime::Rule> rules,
                                                          testing::ScriptedRuntime::Options options = {}) {
  return std::make_shared<testing::ScriptedRuntime>(std::move(rules), options);
}

using Rule = testing::ScriptedRuntime::Rule;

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

// The user message of a request.
inline std::string user_text(const runtime::CompletionRequest& request) {
  // Takes the last message without looking at its role; a request with no messages gives an empty
  // string.
  return request.messages.empty() ? std::string() : request.messages.back().content;
}

inline bool contains(std::string_view haystack, std::string_view needle) {
  // An empty needle is found in any text, so the result is then true.
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace tolvar::docs_test
