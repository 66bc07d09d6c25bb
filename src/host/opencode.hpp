#pragma once

// The OpenCode base: one `opencode run` child per request; its output is
// plain text, so tool activity is read from its decorated tool lines.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/driver.hpp"
#include "host/driver_common.hpp"

namespace tolvar::host {

// The permissions of a single-shot call, in the configuration's form. Nobody
// answers a single-shot call, so what would be asked is denied: destructive
// and irreversible commands, the network and folders outside the project;
// a read-only call may neither edit nor run anything.
nlohmann::json opencode_run_permissions(bool read_only);

// What a line of OpenCode's own log (`--print-logs`, logfmt on standard
// error) says, when it is an error: the model it was calling, its message
// and the error it carries, e.g. "stub/m: stream error: AI_APICallError:
// Cannot connect to API: ECONNREFUSED …". None for any other line.
std::optional<std::string> opencode_log_words(std::string_view line);

// The `ToolUse` event of a decorated tool line such as "│ Read src/app.ts".
std::optional<runtime::StreamEvent> opencode_line_event(std::string_view line);

class OpenCodeDriver final : public HostDriver {
 public:
  OpenCodeDriver(std::string binary, std::chrono::seconds timeout);

  bool runtime_flag() const override { return true; }
  runtime::BrainCapabilities capabilities() const override { return {true, false, false, false}; }
  std::unique_ptr<runtime::Runtime> boxed_clone() const override;
  runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop = {}) const override;
  runtime::CompletionResponse complete_streaming(runtime::CompletionRequest request, const runtime::StreamSink& sink,
                                                 std::stop_token stop = {}) const override;

  std::string id() const override { return "opencode"; }
  std::string display_name() const override { return "OpenCode CLI"; }
  ProbeOutcome probe() const override;
  ProbeOutcome probe_at_start(std::stop_token stop, VersionReport report) const override;
  AuthStatus probe_auth() const override;
  std::string install_hint() const override { return "npm install -g opencode-ai"; }
  std::string login_hint() const override { return "opencode auth login"; }
  void set_continue(bool continue_last) override { settings_.continue_last = continue_last; }
  void set_session_id(std::optional<std::string> session_id) override { settings_.session_id = std::move(session_id); }
  void set_workspace(std::filesystem::path workspace) override { settings_.workspace = std::move(workspace); }

  std::vector<std::string> command_args(const runtime::CompletionRequest& request) const;
  // The environment of a run: OPENCODE_CONFIG_CONTENT (merged into any the
  // user set there) carrying the permissions of the call, unless the
  // explicit bypass is on, and no session title.
  std::vector<std::pair<std::string, std::string>> run_env(const runtime::CompletionRequest& request) const;
  const DriverSettings& settings() const noexcept { return settings_; }

 private:
  // The login probe; its status command ends early once `stop` is requested.
  AuthStatus login_status(std::stop_token stop) const;
  RunRequest request_for(const runtime::CompletionRequest& request, std::stop_token stop) const;

  DriverSettings settings_;
};

}  // namespace tolvar::host
