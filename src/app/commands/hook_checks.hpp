#pragma once

// The three procedures behind `tolvar hook`: judging a proposed write,
// judging a proposed shell command, and auditing a finished tool call.
// Each one is inactive (passes, or audits nothing) unless the governed root
// is set, and passes whatever it cannot judge.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/records/hook_input.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"

namespace tolvar::app::commands {

// What a hook run knows of its surroundings.
struct HookEnvironment {
  std::optional<std::string> govern_root;  // TOLVAR_GOVERN_ROOT; unset or empty means inactive
  std::optional<std::filesystem::path> cwd;  // absent when it cannot be determined
};

// The payload of the pre-call hooks.
struct PreToolUsePayload {
  std::string tool_name;
  records::ToolInput tool_input;

  static constexpr std::string_view json_name = "PreToolUsePayload";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("tool_name", &PreToolUsePayload::tool_name),
                           field("tool_input", &PreToolUsePayload::tool_input));
  }
};

// The payload of the post-call hook.
struct PostToolUsePayload {
  std::string tool_name;
  records::ToolInput tool_input;
  json::Value tool_response;
  std::string session_id;

  static constexpr std::string_view json_name = "PostToolUsePayload";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("tool_name", &PostToolUsePayload::tool_name),
                           field("tool_input", &PostToolUsePayload::tool_input),
                           field("tool_response", &PostToolUsePayload::tool_response),
                           field("session_id", &PostToolUsePayload::session_id));
  }
};

// Judges a proposed write: the irreversible floor first, then the rule table,
// keeping only findings with a hard-block clause.
governance::Decision pre_write_check(std::string_view input, const HookEnvironment& env,
                                     const governance::GovernancePolicy& policy);

// Judges a proposed shell command with the destructive-command check.
governance::Decision pre_bash_check(std::string_view input, const HookEnvironment& env);

// Appends one "audit" row for a finished tool call under the current directory.
void tool_audit_check(std::string_view input, const HookEnvironment& env);

// Whether the write target `path` lies inside the governed `root`, after
// lexical normalisation (a relative path is taken from the current directory).
bool write_inside_root(std::string_view path, std::string_view root, const std::optional<std::filesystem::path>& cwd);

// The `static_frontend_only` flag of the workspace that holds the written
// file (else of the current directory's workspace); false when unknown.
bool read_static_frontend_only(const std::optional<std::string>& path, const std::optional<std::filesystem::path>& cwd);

}  // namespace tolvar::app::commands
