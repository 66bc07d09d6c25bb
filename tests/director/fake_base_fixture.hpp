#pragma once

// The set-up shared by the director tests that drive turns on a base's real
// session against the scripted fake bases: a temporary root with its own
// HOME and English messages, the fake Codex as the base's binary, the opening
// of a fake Codex script, and a run on the fake's workspace whose notices are
// kept for the checks.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/pipeline/runner.hpp"
#include "agent/session/session_run.hpp"
#include "host/session/fake_base.hpp"
#include "platform/clock.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::fake_bases {

// Each test on a temporary root of its own, with an empty HOME beneath it.
class FakeBaseTest : public ::testing::Test {
 protected:
  FakeBaseTest() { std::filesystem::create_directories(home_); }

  test_support::TempDir temp_;
  std::filesystem::path home_ = temp_.path() / "home";
  host::session::testing::ScopedEnv home_env_{"HOME", home_.string()};
  test_support::ScopedLang lang_{i18n::Lang::En};
};

// The scripted fake Codex as the base's binary while the object lives. A
// sanitizer build starting beside other work can take seconds to answer the
// handshake, so its limit is generous.
struct FakeCodexBin {
  host::session::testing::ScopedEnv bin{"TOLVAR_CODEX_BIN", host::session::testing::fixture("fake_lines.py")};
  host::session::testing::ScopedEnv handshake{"TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "120"};
};

// A fake script line sending `message`, compact.
inline std::string send_line(const nlohmann::json& message) { return "send " + message.dump() + "\n"; }

// The opening of every fake Codex app server's script: the handshake up to
// the request that starts the thread, which the test's own lines answer.
inline std::string codex_handshake_lines() {
  return R"(== *
expect method=initialize
send {"id":{{id}},"result":{"userAgent":"fake"}}
expect method=initialized
expect method=thread/start
)";
}

// The app server's answers to the forks asked of it while it serves: each a
// thread of its own ("th-fork-" and the request's id), a fresh read-only one
// ("thread/start") or one carrying the conversation ("thread/fork").
inline std::string codex_fork_sections() {
  std::string lines;
  for (const char* method : {"thread/start", "thread/fork"}) {
    auto reply = host::session::testing::codex_peer(std::string(method) + " reply");
    reply["result"]["thread"]["id"] = "th-fork-@";
    std::string text = reply["result"].dump();
    text.replace(text.find('@'), 1, "{{id}}");
    lines += "== method =" + std::string(method) + "\n" + R"(send {"id":{{id}},"result":)" + text + "}\n";
  }
  return lines;
}

// `lines` with the Codex samples' thread id replaced by the one the request
// names, so the messages belong to whichever thread (or fork) the turn runs on.
inline std::string on_the_requests_thread(std::string lines) {
  const std::string sample_thread = R"("threadId":"th-1")";
  const std::string requested = R"("threadId":{{params.threadId}})";
  for (auto at = lines.find(sample_thread); at != std::string::npos; at = lines.find(sample_thread, at + 1))
    lines.replace(at, sample_thread.size(), requested);
  return lines;
}

// A run in the auto tier on the fake's workspace, its notices kept.
class NoticedRun {
 public:
  NoticedRun(const std::filesystem::path& root, std::string backend, std::string requirement) {
    runner.project_root = root;
    runner.slug = "shop";
    runner.requirement = std::move(requirement);
    runner.backend = std::move(backend);
    runner.trust = state::TrustMode::Auto;
    runner.events = events::EventSink([this](events::EngineEvent e) {
      std::lock_guard lock(mutex_);
      if (const auto* log = std::get_if<events::Log>(&e)) notices_.push_back(log->text);
    });
  }
  NoticedRun(const NoticedRun&) = delete;
  NoticedRun& operator=(const NoticedRun&) = delete;

  // The run on `session`, with a deadline no turn of these tests reaches.
  session::SessionRun on(host::session::BaseSession& session,
                         std::chrono::seconds budget = std::chrono::seconds(60)) const {
    const platform::Clock& clock = platform::steady_clock();
    return session::SessionRun{runner, session, clock, clock.later(budget)};
  }

  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  pipeline::AgentRunner runner;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> notices_;
};

}  // namespace tolvar::agent::fake_bases
