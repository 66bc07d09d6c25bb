#pragma once

// A fork backed by a real process that never answers, for the tests that
// check no fork's process outlives the code that started it.

#include <fstream>
#include <optional>
#include <stop_token>
#include <string>

#include <sys/types.h>

#include "host/session/session.hpp"
#include "platform/process.hpp"

namespace tolvar::test_support {

// What every fork on one real process does besides its turns: ending it
// kills the process and reaps it; it asks nothing and reports nothing.
class ChildFork : public host::session::BaseSession {
 public:
  explicit ChildFork(platform::Child child) : child_(std::move(child)) {}
  void respond_approval(const std::string&, bool) override {}
  void interrupt() override {}
  void end() override { (void)child_.kill_and_wait(); }
  std::optional<std::string> stderr_tail() const override { return std::nullopt; }
  std::optional<std::uint32_t> exit_status() const override { return std::nullopt; }
  std::optional<std::string> session_id() const override { return std::nullopt; }

 private:
  platform::Child child_;
};

// A fork that takes every question and whose stream has ended at once.
class ProcessFork final : public ChildFork {
 public:
  using ChildFork::ChildFork;
  void send_turn(const std::string&) override {}
  std::optional<host::session::SessionEvent> next_event(platform::Deadline, std::stop_token) override {
    return std::nullopt;
  }
  bool events_finished() const override { return true; }
};

// A process that lives until it is killed, as a fork's base that never answers.
inline platform::Child sleeping_child() {
  return platform::Child::spawn(platform::SpawnOptions{.program = "sleep",
                                                       .args = {"300"},
                                                       .cwd = {},
                                                       .env = {},
                                                       .stdin_mode = platform::Stdio::Null,
                                                       .stdout_mode = platform::Stdio::Null,
                                                       .stderr_mode = platform::Stdio::Null,
                                                       .floor = {}});
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
inline bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace tolvar::test_support
