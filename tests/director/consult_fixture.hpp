#pragma once

// Shared pieces of the consult, cross-review and fact tests: a fork that
// reports being ended and freed, and a run on a scripted live session whose
// events are collected.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/session/session_run.hpp"
#include "support/fake_session.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::test_support {

// What a tracked fork saw: a send made while an earlier turn was still open
// (its turn end not yet read) counts as an overlap.
struct ForkLog {
  std::atomic<int> ends{0};
  std::atomic<bool> freed{false};
  std::atomic<int> overlapping_sends{0};
};

// A scripted fork that counts `end` calls, records its own destruction and
// notices overlapping turns.
class TrackedSession final : public host::session::BaseSession {
 public:
  TrackedSession(std::unique_ptr<FakeSession> inner, std::shared_ptr<ForkLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  ~TrackedSession() override { log_->freed = true; }

  void send_turn(const std::string& text) override {
    if (turn_open_.exchange(true)) ++log_->overlapping_sends;
    inner_->send_turn(text);
  }
  std::optional<host::session::SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    auto next = inner_->next_event(deadline, stop);
    if (next && std::holds_alternative<host::session::event::TurnDone>(*next)) turn_open_ = false;
    return next;
  }
  bool events_finished() const override { return inner_->events_finished(); }
  void respond_approval(const std::string& id, bool deny) override { inner_->respond_approval(id, deny); }
  void interrupt() override { inner_->interrupt(); }
  void end() override {
    ++log_->ends;
    inner_->end();
  }
  std::optional<std::string> stderr_tail() const override { return inner_->stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return inner_->exit_status(); }
  std::optional<std::string> session_id() const override { return inner_->session_id(); }

  std::shared_ptr<const FakeSession::Record> record() const { return inner_->record(); }

 private:
  std::unique_ptr<FakeSession> inner_;
  std::shared_ptr<ForkLog> log_;
  std::atomic<bool> turn_open_{false};
};

// A run on a scripted live session in its own project root; every event the
// run sends is kept.
class RunFixture {
 public:
  RunFixture() : live(clock) {
    runner.project_root = root.path();
    runner.requirement = "build a todo app with a REST API";
    runner.backend = "claude-code";
    runner.events = agent::events::EventSink([this](agent::events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }

  agent::session::SessionRun run() const {
    return agent::session::SessionRun{runner, live, clock, clock.later(std::chrono::hours(1)), {}};
  }

  std::vector<agent::events::EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& event : events())
      if (const auto* log = std::get_if<agent::events::Log>(&event)) out.push_back(log->text);
    return out;
  }
  std::vector<agent::events::CriticVerdict> verdicts() const {
    std::vector<agent::events::CriticVerdict> out;
    for (const auto& event : events())
      if (const auto* verdict = std::get_if<agent::events::CriticVerdict>(&event)) out.push_back(*verdict);
    return out;
  }

  TempDir root;
  FakeClock clock;
  mutable FakeSession live;
  agent::pipeline::AgentRunner runner;

 private:
  mutable std::mutex mutex_;
  std::vector<agent::events::EngineEvent> events_;
};

}  // namespace tolvar::test_support
