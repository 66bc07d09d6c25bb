#pragma once

// The Codex base: one `codex exec --json` child per request.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver.hpp"
#include "host/driver_common.hpp"
#include "host/json_lines.hpp"

namespace tolvar::host {

// Reads Codex exec events one object at a time: agent messages and usage.
class CodexOutputReader {
 public:
  void add(const nlohmann::json& object);
  // The agent messages' texts joined with "\n".
  const std::string& agent_text() const noexcept { return agent_.text(); }
  // The last "turn.completed" usage (input + cached, output + reasoning).
  runtime::TokenUsage usage() const noexcept { return usage_; }

 private:
  BoundedText agent_{16u << 20};
  bool any_agent_ = false;
  runtime::TokenUsage usage_;
};

// "--model" and the trimmed model for OpenAI model names (gpt, codex, o1, o3,
// o4 prefixes, any case); nothing otherwise.
std::vector<std::string> codex_model_args(std::string_view model);
runtime::TokenUsage codex_usage(std::string_view output);
std::string codex_agent_text(std::string_view output);

class CodexDriver final : public HostDriver {
 public:
  CodexDriver(std::string binary, std::string exec_subcommand, std::chrono::seconds timeout);

  bool runtime_flag() const override { return true; }
  runtime::BrainCapabilities capabilities() const override { return {true, true, true, false}; }
  std::unique_ptr<runtime::Runtime> boxed_clone() const override;
  runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop = {}) const override;
  runtime::CompletionResponse complete_streaming(runtime::CompletionRequest request, const runtime::StreamSink& sink,
                                                 std::stop_token stop = {}) const override;

  std::string id() const override { return "codex"; }
  std::string display_name() const override { return "Codex CLI"; }
  ProbeOutcome probe() const override;
  ProbeOutcome probe_at_start(std::stop_token stop, VersionReport report) const override;
  AuthStatus probe_auth() const override;
  std::string install_hint() const override { return "npm install -g @openai/codex"; }
  std::string login_hint() const override { return "codex login"; }
  void set_continue(bool continue_last) override { settings_.continue_last = continue_last; }
  // A Codex single-shot run cannot name a session: the id is dropped.
  void set_session_id(std::optional<std::string>) override {}
  void set_workspace(std::filesystem::path workspace) override { settings_.workspace = std::move(workspace); }

  // The fixed part of the command line: Codex's own sandbox (workspace-write,
  // read-only for a read-only call) with no approvals asked, since nobody
  // answers one; the explicit bypass replaces the sandbox (never for a
  // read-only call).
  std::vector<std::string> base_args(bool read_only = false) const;
  // Everything after the program: base args, resume, model.
  std::vector<std::string> command_args(const runtime::CompletionRequest& request) const;
  const DriverSettings& settings() const noexcept { return settings_; }
  const std::string& exec_subcommand() const noexcept { return exec_subcommand_; }

 private:
  // The login probe; its status command ends early once `stop` is requested.
  AuthStatus login_status(std::stop_token stop) const;
  runtime::CompletionResponse respond(const std::string& output, const std::string& model) const;

  DriverSettings settings_;
  std::string exec_subcommand_;
};

}  // namespace tolvar::host
