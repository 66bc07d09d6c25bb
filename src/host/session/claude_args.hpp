#pragma once

// The Claude Code command lines of a streaming session: open, resume, a fresh
// read-only fork and a read-only fork of the parent's conversation; the
// permission mode; and the budget rule that moves a long system text into a
// private temporary file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvar::host::session::claude {

inline constexpr const char* kLogTarget = "tolvar_host::claude_session";

using ArgList = std::vector<std::string>;

std::vector<std::string> open_session_args(const std::string& session_id, const std::optional<std::string>& system,
                                           bool auto_approve, std::optional<std::uint32_t> max_turns);
std::vector<std::string> resume_session_args(const std::string& session_id, const std::optional<std::string>& system,
                                             bool auto_approve, std::optional<std::uint32_t> max_turns);
std::vector<std::string> fork_session_args(const std::string& session_id);
std::vector<std::string> resume_fork_args(const std::string& parent_session_id);

// TOLVAR_CLAUDE_PERMISSION_MODE applied to the flag (read at every call).
std::string claude_permission_mode(bool auto_approve);
void push_max_turns(std::vector<std::string>& args, std::optional<std::uint32_t> max_turns);

struct FittedArgs {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> system_file;  // owned by the session from now on
};
// Keeps the command line within TOLVAR_CMDLINE_BUDGET (512 bytes of margin):
// when it is too long, the appended system text moves into a new file
// "tolvar-firmware-<id>.txt" (created exclusively, mode 0600) in the
// temporary directory.
FittedArgs fit_command_line(const std::string& program, const std::vector<std::string>& leading,
                            std::vector<std::string> args);

// A fresh identifier in the 8-4-4-4-12 lower-case hexadecimal form.
std::string new_uuid();

}  // namespace tolvar::host::session::claude
