#pragma once

// Test helpers: scoped environment changes and the scripted fake bases of
// tests/fixtures/host (see fakebase.py there).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include "host/capped_run.hpp"
#include "host/child_run.hpp"
#include "runtime/types.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::host::testing {

using test_support::ScopedEnv;

inline std::filesystem::path fixture_dir() { return std::filesystem::path(TOLVAR_FIXTURES_DIR) / "host"; }

// The fake program standing in for `name` ("claude", "codex", "opencode").
inline std::string fake_bin(const std::string& name) { return (fixture_dir() / "bin" / name).string(); }

// A temporary directory with the fake base's record file; scripts are given
// through FAKE_BASE_STEPS for as long as the object lives.
class FakeBase {
 public:
  FakeBase()
      : dir_(std::filesystem::temp_directory_path() /
             ("tolvar-host-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))),
        record_env_("FAKE_BASE_RECORD", (dir_ / "record.jsonl").string()),
        steps_env_("FAKE_BASE_STEPS", "[]") {
    std::filesystem::create_directories(dir_);
  }
  ~FakeBase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void steps(const nlohmann::json& script) { ::setenv("FAKE_BASE_STEPS", script.dump().c_str(), 1); }

  // Every event the fake bases recorded, in order.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "record.jsonl");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The "start" records only.
  std::vector<nlohmann::json> starts() const {
    std::vector<nlohmann::json> out;
    for (auto& r : records())
      if (r["event"] == "start") out.push_back(r);
    return out;
  }
  const std::filesystem::path& dir() const { return dir_; }

  // Whether a process this fake's runs started still runs: found by the
  // record path in its environment, whichever PID namespace it was started
  // in (a base call's pids are its own namespace's under the base floor).
  bool any_running() const {
    const std::string entry = "FAKE_BASE_RECORD=" + (dir_ / "record.jsonl").string();
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
      std::ifstream environ(proc.path() / "environ", std::ios::binary);
      std::string variable;
      while (std::getline(environ, variable, '\0'))
        if (variable == entry) return true;
    }
    return false;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  ScopedEnv record_env_;
  ScopedEnv steps_env_;
};

inline std::vector<std::string> argv_of(const nlohmann::json& start) {
  return start["argv"].get<std::vector<std::string>>();
}

// A one-message request, as the pipeline sends a base.
inline runtime::CompletionRequest ask(std::string model = "", std::string prompt = "Make hello.txt") {
  runtime::CompletionRequest r;
  r.model = std::move(model);
  r.messages = {{"user", std::move(prompt)}};
  return r;
}

// The message of the failure a capped run reports ("<no failure>" when it succeeds).
inline std::string failure_of(const RunRequest& r) {
  try {
    run_capped(r);
  } catch (const RunFailure& f) {
    return f.what();
  }
  return "<no failure>";
}

}  // namespace tolvar::host::testing
