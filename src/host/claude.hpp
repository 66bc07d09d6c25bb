#pragma once

// The Claude Code base: one print-mode child per request ("json" output for
// `complete`, "stream-json" lines for `complete_streaming`).

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver.hpp"
#include "host/driver_common.hpp"
#include "host/json_lines.hpp"

namespace tolvar::host {

// "--model" and the trimmed model, unless it is empty or one of the test
// placeholders "m", "stub", "flaky", "offline".
std::vector<std::string> model_args(std::string_view model);

// TOLVAR_GOVERN_ROOT set to the working directory, for the base's hooks.
std::vector<std::pair<std::string, std::string>> govern_root_env(const std::filesystem::path& cwd);

// Reads Claude Code output records one object at a time.
class ClaudeOutputReader {
 public:
  void add(const nlohmann::json& object);
  // The first usable "result" text; none after an error record or without one.
  const std::optional<std::string>& result_text() const noexcept { return result_; }
  // The texts of the assistant records' text blocks joined with "\n".
  const std::string& assistant_text() const noexcept { return assistant_.text(); }
  runtime::TokenUsage usage() const noexcept { return usage_; }
  // The warning note of the first error record.
  const std::optional<std::string>& error_note() const noexcept { return note_; }
  // The CLI's own words when it answered the call itself, without a model
  // turn: the text of an error record, or of a local command's answer (a
  // refused "/goal"). None when the model answered.
  const std::optional<std::string>& refusal() const noexcept { return refusal_; }

 private:
  bool result_decided_ = false;
  std::optional<std::string> result_;
  BoundedText assistant_{16u << 20};
  bool any_assistant_ = false;
  bool usage_decided_ = false;
  runtime::TokenUsage usage_;
  bool note_decided_ = false;
  std::optional<std::string> note_;
  std::optional<std::string> refusal_;
};

std::optional<std::string> claude_result_text(std::string_view output);
std::string claude_assistant_text(std::string_view output);
runtime::TokenUsage claude_usage(std::string_view output);
std::optional<std::string> claude_error_note(std::string_view output);

// The hooks block a governed call passes with "--settings": tolvar's write
// and command checks before each tool call and its audit after, `program`
// called by absolute path (the same command text `install` registers, so
// the CLI runs a check once when both are present).
std::string claude_hook_settings(const std::filesystem::path& program);

// The stream event of one stream-json object (at most one per line).
std::optional<runtime::StreamEvent> claude_line_event(const nlohmann::json& object);

class ClaudeCodeDriver final : public HostDriver {
 public:
  ClaudeCodeDriver(std::string binary, std::string print_flag, std::chrono::seconds timeout);

  bool runtime_flag() const override { return false; }
  runtime::BrainCapabilities capabilities() const override { return {true, true, true, true}; }
  std::unique_ptr<runtime::Runtime> boxed_clone() const override;
  runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop = {}) const override;
  runtime::CompletionResponse complete_streaming(runtime::CompletionRequest request, const runtime::StreamSink& sink,
                                                 std::stop_token stop = {}) const override;

  std::string id() const override { return "claude-code"; }
  std::string display_name() const override { return "Claude Code CLI"; }
  ProbeOutcome probe() const override;
  ProbeOutcome probe_at_start(std::stop_token stop, VersionReport report) const override;
  AuthStatus probe_auth() const override;
  std::string install_hint() const override { return "npm install -g @anthropic-ai/claude-code"; }
  std::string login_hint() const override { return "claude auth login"; }
  void set_continue(bool continue_last) override { settings_.continue_last = continue_last; }
  void set_session_id(std::optional<std::string> session_id) override { settings_.session_id = std::move(session_id); }
  void set_workspace(std::filesystem::path workspace) override { settings_.workspace = std::move(workspace); }

  // Print flag and output format, the permission flags, the session flags.
  // A governed call accepts edits and, with the hook program known, runs
  // commands with tolvar's hooks judging each; a read-only call has no tool
  // that writes or runs anything. The explicit bypass skips the CLI's checks
  // (never for a read-only call).
  std::vector<std::string> base_args(std::string_view output_format, bool read_only = false) const;
  // Everything after the program for `complete` (streaming = false) or
  // `complete_streaming`.
  std::vector<std::string> command_args(const runtime::CompletionRequest& request, bool streaming) const;
  const DriverSettings& settings() const noexcept { return settings_; }
  const std::string& print_flag() const noexcept { return print_flag_; }

 private:
  // The login probe; its status command ends early once `stop` is requested.
  AuthStatus login_status(std::stop_token stop) const;
  RunRequest request_for(const runtime::CompletionRequest& request, bool streaming, std::stop_token stop) const;

  DriverSettings settings_;
  std::string print_flag_;
};

}  // namespace tolvar::host
