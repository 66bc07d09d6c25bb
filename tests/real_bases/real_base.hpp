#pragma once

// What every real-base check shares: the stub model on the loopback
// interface (stub_model.py) and a throw-away home whose three CLIs use it.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/session/pipe_io.hpp"
#include "platform/deadline.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host::real_bases {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ScopedEnv;
using test_support::TempDir;

constexpr auto kTurnWait = std::chrono::seconds(180);
constexpr auto kRunTimeout = std::chrono::seconds(180);
constexpr const char* kAnswer = "stub answer";
// A prompt each CLI would misread as an option if it reached its parser.
constexpr const char* kDashPrompt = "-v flag is broken";
constexpr const char* kDenyMessage = "The user's governance denied this tool call.";

#define REQUIRE_ON_PATH(program) \
  if (!::tolvar::platform::find_on_path(program)) GTEST_SKIP() << program << " is not on PATH"

inline bool running_as_root() { return ::geteuid() == 0; }

inline void note(const std::string& text) { std::cout << "[ NOTE     ] " << text << std::endl; }

// The stub model endpoint: started in the test's directory, killed with the object.
class StubModel {
 public:
  StubModel(const fs::path& dir, std::vector<std::string> options = {}) : log_(dir / "stub-model.jsonl") {
    platform::SpawnOptions spawn;
    spawn.program = platform::resolve_program("python3");
    spawn.args = {std::string(TOLVAR_REAL_BASES_DIR) + "/stub_model.py", "--log", log_.string()};
    spawn.args.insert(spawn.args.end(), options.begin(), options.end());
    spawn.stderr_mode = platform::Stdio::Inherit;
    child_.emplace(platform::Child::spawn(spawn));
    session::LineReader reader(std::move(child_->stdout_pipe()), {});
    std::string line;
    reader.read_line(line, platform::Deadline::after(kTurnWait));
    const auto at = line.find("http://");
    if (at == std::string::npos) throw std::runtime_error("the stub model did not start: " + line);
    url_ = line.substr(at);
    session::LineReader::strip_line_end(url_);
  }
  const std::string& url() const { return url_; }

  // Whether `text` reached the model inside some request.
  bool saw(const std::string& text) const {
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (json::parse(line)["body"].dump().find(text) != std::string::npos) return true;
    return false;
  }

  // Whether one request held both texts.
  bool saw_together(const std::string& one, const std::string& other) const {
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      const std::string body = json::parse(line)["body"].dump();
      if (body.find(one) != std::string::npos && body.find(other) != std::string::npos) return true;
    }
    return false;
  }

  // What the last tool call's output sent back to the model said (Codex's
  // "function_call_output"); empty when none came back.
  std::string call_output() const {
    std::ifstream in(log_);
    std::string found;
    for (std::string line; std::getline(in, line);) {
      const json body = json::parse(line)["body"];
      if (!body.is_object() || !body.contains("input") || !body["input"].is_array()) continue;
      for (const json& item : body["input"])
        if (item.is_object() && item.value("type", "") == "function_call_output") found = item["output"].dump();
    }
    return found;
  }

  // What the tool results of chat requests (OpenCode's "tool" messages) said, one a line.
  std::string tool_results() const {
    std::ifstream in(log_);
    std::string found;
    for (std::string line; std::getline(in, line);) {
      const json body = json::parse(line)["body"];
      if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) continue;
      for (const json& message : body["messages"])
        if (message.is_object() && message.value("role", "") == "tool") found += message["content"].dump() + "\n";
    }
    return found;
  }

  // Waits (bounded) until `text` has reached the model.
  bool wait_for(const std::string& text) const {
    const auto deadline = platform::Deadline::after(kTurnWait);
    while (!saw(text)) {
      if (deadline.expired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

 private:
  fs::path log_;
  std::optional<platform::Child> child_;
  std::string url_;
};

// A throw-away home whose three CLIs all use the stub model.
class RealBase : public ::testing::Test {
 protected:
  // Every check runs in its own work folder: a base started with no project
  // named works where it was started, and must never take the runner's
  // checkout for its project.
  void SetUp() override {
    fs::create_directories(root() / "codex-home");
    started_in_ = fs::current_path();
    fs::current_path(workspace());
  }

  // The variables a stub set are put back newest first, so that a test that
  // points the CLIs at a second stub leaves the environment as it found it.
  ~RealBase() override {
    drop_stub_env();
    std::error_code ignored;
    if (!started_in_.empty()) fs::current_path(started_in_, ignored);
  }

  void use_stub(const StubModel& stub) {
    drop_stub_env();
    env_.emplace_back(std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", stub.url().c_str()));
    env_.emplace_back(std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", "sk-stub"));
    const fs::path codex_home = root() / "codex-home";
    fs::create_directories(codex_home);
    std::ofstream(codex_home / "config.toml") << "model_provider = \"stub\"\nmodel = \"gpt-5\"\n"
                                              << "[model_providers.stub]\nname = \"stub\"\nbase_url = \"" << stub.url()
                                              << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\n"
                                              << "stream_max_retries = 0\n";
    const fs::path opencode = root() / ".config" / "opencode";
    fs::create_directories(opencode);
    const json config = {
        {"provider",
         {{"stub",
           {{"npm", "@ai-sdk/openai-compatible"},
            {"name", "stub"},
            {"options", {{"baseURL", stub.url() + "/v1"}, {"apiKey", "stub"}}},
            {"models", {{"m", {{"name", "m"}}}}}}}}},
        {"model", "stub/m"},
        {"share", "disabled"},
        {"autoupdate", false}};
    std::ofstream(opencode / "opencode.json") << config.dump(2);
  }
  void drop_stub_env() {
    while (!env_.empty()) env_.pop_back();
  }
  const fs::path& root() const { return temp_.path(); }
  fs::path workspace() const {
    fs::create_directories(root() / "work");
    return root() / "work";
  }

 private:
  TempDir temp_;
  fs::path started_in_;
  ScopedEnv home_{"HOME", temp_.path().c_str()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (temp_.path() / ".config").c_str()};
  ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / ".local/share").c_str()};
  ScopedEnv cache_{"XDG_CACHE_HOME", (temp_.path() / ".cache").c_str()};
  ScopedEnv state_{"XDG_STATE_HOME", (temp_.path() / ".local/state").c_str()};
  ScopedEnv codex_home_{"CODEX_HOME", (temp_.path() / "codex-home").c_str()};
  ScopedEnv traffic_{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"};
  // OpenCode fetches its model list from models.dev on every start and, offline,
  // waits for that to fail before it calls its model (the single-shot road
  // starts it once a call; on a loaded machine the wait filled a readiness bound).
  ScopedEnv models_{"OPENCODE_DISABLE_MODELS_FETCH", "1"};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace tolvar::host::real_bases
