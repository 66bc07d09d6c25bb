#pragma once

// Test support for the session tests: a temporary directory holding a fake
// base's script and the logs of every start, environment overrides undone at
// the end of the test, and event collection under a deadline. Every wait
// ends as soon as its event comes and gives up only after the tests' common
// bound: a fake started beside a loaded sanitizer build can take seconds.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/session/session.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host::session::testing {

inline std::string fixture(const std::string& name) {
  return std::string(TOLVAR_FIXTURES_DIR) + "/host/session/" + name;
}

// One message of the scripted Codex app server, as the real one sends it
// (codex_peer.json, checked against the real app server's schema by the
// real-base suite).
inline nlohmann::json codex_peer(const std::string& name) {
  std::ifstream in(fixture("codex_peer.json"));
  const auto samples = nlohmann::json::parse(in);
  if (!samples.contains(name)) throw std::out_of_range("no Codex sample named " + name);
  return samples.at(name);
}

// A script line sending that message, compact.
inline std::string send_peer(const std::string& name) { return "send " + codex_peer(name).dump() + "\n"; }

// A script line answering the last expected request with that reply's result.
inline std::string reply_peer(const std::string& name) {
  return R"(send {"id":{{id}},"result":)" + codex_peer(name).at("result").dump() + "}\n";
}

using test_support::ScopedEnv;

// The fake's directory: FAKE_DIR points at it while the object lives.
class FakeDir {
 public:
  explicit FakeDir(const std::string& script) : dir_(temp_.path()) {
    std::filesystem::create_directories(dir_ / "work");
    std::ofstream(dir_ / "script") << script;
    env_.emplace("FAKE_DIR", dir_.string());
  }
  ~FakeDir() { env_.reset(); }
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path workspace() const { return dir_ / "work"; }

  // The log of the n-th start of the fake.
  std::vector<std::string> log(int run = 1) const {
    std::ifstream in(dir_ / ("run." + std::to_string(run) + ".log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines the fake read on its standard input ("IN " removed).
  std::vector<std::string> input(int run = 1) const {
    std::vector<std::string> lines;
    for (auto& line : log(run))
      if (line.rfind("IN ", 0) == 0) lines.push_back(line.substr(3));
    return lines;
  }
  // Waits (bounded) until the fake has read `count` input lines.
  std::vector<std::string> wait_input(std::size_t count, int run = 1) const {
    std::vector<std::string> lines;
    test_support::eventually([&] {
      lines = input(run);
      return lines.size() >= count;
    });
    return lines;
  }

 private:
  test_support::TempDir temp_;
  std::filesystem::path dir_;
  std::optional<ScopedEnv> env_;
};

// Every event up to and including the next TurnDone (bounded).
inline std::vector<SessionEvent> collect_turn(BaseSession& session) {
  std::vector<SessionEvent> events;
  const auto deadline = platform::Deadline::after(test_support::kEventWait);
  while (auto ev = session.next_event(deadline)) {
    const bool done = std::holds_alternative<event::TurnDone>(*ev);
    events.push_back(std::move(*ev));
    if (done) break;
  }
  return events;
}

// Waits for the next event, failing the test when none comes in time.
inline SessionEvent expect_event(BaseSession& session) {
  auto ev = session.next_event(platform::Deadline::after(test_support::kEventWait));
  if (!ev) {
    ADD_FAILURE() << "no event within " << test_support::kEventWait.count() << " s";
    return event::TurnDone{TurnOutcome::failed("<none>"), std::nullopt};
  }
  return *ev;
}

// Polls (bounded) until the stderr tail holds `needle`.
inline std::string wait_stderr(const BaseSession& session, const std::string& needle) {
  std::optional<std::string> tail;
  test_support::eventually([&] {
    tail = session.stderr_tail();
    return tail && tail->find(needle) != std::string::npos;
  });
  return tail.value_or("");
}

inline std::ostream& operator<<(std::ostream& os, const TurnOutcome& o) {
  return os << "TurnOutcome(" << static_cast<int>(o.kind) << ", " << o.failure << ")";
}

}  // namespace tolvar::host::session::testing
