#pragma once

// The three procedures behind `tolvar hook`: judging a proposed write,
// judging a proposed shell command, and auditing a finished tool call.
// Each one is inactive (passes, or audits nothing) unless the governed root
// is set. A write or a command it cannot judge (an unreadable input, a
// check that threw or ran past its bound) is denied; the audit never stops
// a call. The payload is read leniently (see hook_payload.hpp): a member the
// checks judge is judged even when the rest of the payload is malformed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "governance/check_bound.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"

namespace tolvar::app::commands {

// What a hook run knows of its surroundings.
struct HookEnvironment {
  std::optional<std::string> govern_root;  // TOLVAR_GOVERN_ROOT; unset or empty means inactive
  std::optional<std::filesystem::path> cwd;  // absent when it cannot be determined
  std::optional<std::string> home;           // HOME, where `~` leads
  // The governed root as the file system resolved it, once per hook run
  // (see governed_workspace); resolved on demand when unset.
  std::optional<std::filesystem::path> workspace = std::nullopt;
  // The kernel reported `cwd` (getcwd): absolute, with no link, "." or ".."
  // left in it, and a folder.
  bool cwd_from_kernel = false;
  // The time a write's or a command's check may take before the call is
  // denied as unjudged.
  std::chrono::seconds check_bound = governance::kCheckBound;
};

// Judges a proposed write (governance/tool_verdict.hpp) under the governed
// root: the irreversible floor first, then the rule table, keeping only
// findings with a hard-block clause.
governance::Decision pre_write_check(std::string_view input, const HookEnvironment& env,
                                     const governance::GovernancePolicy& policy);

// Judges a proposed shell command with the destructive-command check, where
// it runs (the governed root, the current directory, HOME).
governance::Decision pre_bash_check(std::string_view input, const HookEnvironment& env);

// Appends one "audit" row for a finished tool call under the governed root.
void tool_audit_check(std::string_view input, const HookEnvironment& env);

// The folder whose `.tolvar/` holds the policy and the audit trail: the
// governed root as the file system resolves it; nothing when the hook is
// inactive or the root is not an existing directory.
std::optional<std::filesystem::path> governed_workspace(const HookEnvironment& env);

// Where a write to `path` really lands, relative to the governed `root`
// (both resolved through symbolic links and ".."; a relative path is taken
// from the current directory), or nothing when it lands outside the root or
// under /proc past what can be resolved. "." for the root itself.
std::optional<std::filesystem::path> governed_target(std::string_view path, std::string_view root,
                                                     const std::optional<std::filesystem::path>& cwd);

// Whether a write to `path` lands inside the governed `root` (see governed_target).
bool write_inside_root(std::string_view path, std::string_view root, const std::optional<std::filesystem::path>& cwd);

// The `static_frontend_only` flag of the workspace that holds the written
// file (else of the current directory's workspace); false when unknown.
bool read_static_frontend_only(const std::optional<std::string>& path, const std::optional<std::filesystem::path>& cwd);

}  // namespace tolvar::app::commands
