/*
 * Builds an agent runner over a temporary directory and collects the text of each log event it
 * emits in a shared, mutex-guarded list. Tests script the session through base(), start work with
 * run() and then read notices().
 */
#pragma once

// A run on a fake base session over a temporary project, whose notices are
// kept for the test to read.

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
#include "support/scoped_lang.hpp"

namespace tolvar::test_support {

class DirectorFixture {
 public:
  explicit DirectorFixture(std::string goal) : base_(clock_) {
    runner_.project_root = dir_.path();
    runner_.slug = "shop";
    runner_.requirement = std::move(goal);
    runner_.backend = "claude-code";
    // The sink holds its own reference to the notes, so it can still be called after the fixture
    // is gone. Events other than Log are dropped.
    runner_.events = agent::events::EventSink([notes = notes_](agent::events::EngineEvent event) {
      if (const auto* log = std::get_if<agent::events::Log>(&event)) {
        std::lock_guard lock(notes->mutex);
        notes->lines.push_back(log->text);
      }
    });
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  const agent::pipeline::AgentRunner& context() const { return runner_; }
  FakeSession& base() { return base_; }
  // Each call sets a new deadline, one hour after the fake clock's current time.
  agent::session::SessionRun run() { return {runner_, base_, clock_, clock_.later(std::chrono::hours(1))}; }

  std::vector<std::string> notices() const {
    std::lock_guard lock(notes_->mutex);
    return notes_->lines;
  }

 private:
  ScopedLang lang_{i18n::Lang::En};  // the notices are matched in English
  struct Notes {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  TempDir dir_;
  // Must stay declared above base_, which is constructed from it.
  FakeClock clock_;
  FakeSession base_;
  std::shared_ptr<Notes> notes_ = std::make_shared<Notes>();
  agent::pipeline::AgentRunner runner_;
};

}  // namespace tolvar::test_support
