/*
 * Tests drive turns through run(), which ties the runner, the scripted base and the fake clock
 * together, and then read back what happened. Events reach events_ through the sink set in the
 * constructor; events() copies them under mutex_, and the typed readers narrow that copy by
 * variant alternative, first to an event type and then to a stream item. The log readers return an
 * empty list when their file does not exist.
 */
#pragma once

// A run around one scripted base session: a temporary project root and HOME,
// English texts, a runner whose events are recorded, and readers of the
// usage log and the tool-call audit log the turns write.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/pipeline/runner.hpp"
#include "agent/session/session_run.hpp"
#include "governance/audit_log.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::test_support {

class TurnFixture {
 public:
  TurnFixture() : home_env_("HOME", home_.path().c_str()), base(clock) {
    runner.project_root = root_.path();
    runner.slug = "shop";
    runner.requirement = "build an online shop with a database";
    runner.backend = "codex";
    runner.trust = agent::state::TrustMode::Guarded;
    // The sink captures this, so the fixture must stay where it was built; the mutex member
    // already rules out copying it.
    runner.events = agent::events::EventSink([this](agent::events::EngineEvent e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    });
  }

  const std::filesystem::path& root() const { return root_.path(); }

  // A run whose deadline lies `budget` ahead of now.
  agent::session::SessionRun run(std::chrono::seconds budget = std::chrono::seconds(1800)) {
    return agent::session::SessionRun{runner, base, clock, clock.later(budget)};
  }

  std::vector<agent::events::EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& e : events())
      if (const T* item = std::get_if<T>(&e)) out.push_back(*item);
    return out;
  }

  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& log : events_of<agent::events::Log>()) out.push_back(log.text);
    return out;
  }

  template <class T>
  std::vector<T> stream_of() const {
    std::vector<T> out;
    for (const auto& s : events_of<agent::events::Stream>())
      if (const T* item = std::get_if<T>(&s.event.value)) out.push_back(*item);
    return out;
  }

  // The token counts of the usage log's lines, in order; each line must be
  // recorded under `phase`.
  std::vector<std::uint64_t> usage_tokens(std::string_view phase) const {
    std::vector<std::uint64_t> out;
    const std::filesystem::path path = home_.path() / ".tolvar" / "usage.jsonl";
    if (!std::filesystem::exists(path)) return out;
    const std::string text = read_file(path);
    std::size_t pos = 0;
    while (pos < text.size()) {
      // A last line without a newline is still read: nl becomes the text size, and pos = nl + 1
      // then ends the loop. A blank line is not skipped, and parsing it throws.
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      const auto line = nlohmann::json::parse(text.substr(pos, nl - pos));
      EXPECT_EQ(line.at("phase"), phase);
      EXPECT_EQ(line.at("backend"), runner.backend);
      out.push_back(line.at("tokens").get<std::uint64_t>());
      pos = nl + 1;
    }
    return out;
  }

  std::vector<governance::ToolCallRecord> audit_rows() const {
    const std::filesystem::path path = governance::tool_call_log_path(root_.path());
    if (!std::filesystem::exists(path)) return {};
    return governance::read_tool_call_records(read_file(path));
  }

 private:
  // Declaration order matters: home_env_ reads home_, and base takes clock. The runner comes last,
  // so it is destroyed first, while the mutex and vector its sink writes to still exist.
  TempDir root_;
  TempDir home_;
  ScopedEnv home_env_;
  ScopedLang lang_{i18n::Lang::En};
  mutable std::mutex mutex_;
  std::vector<agent::events::EngineEvent> events_;

 public:
  FakeClock clock;
  FakeSession base;
  agent::pipeline::AgentRunner runner;
};

}  // namespace tolvar::test_support
