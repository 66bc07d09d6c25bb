#pragma once

// The shared runner of the bases' login-status commands.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvar::host {

// TOLVAR_AUTH_PROBE_SECS exactly as set (optional "+", digits, not 0); else 5.
std::chrono::seconds auth_probe_timeout();

// Runs `program` with `args` from the default workspace with its input
// closed, within the auth-probe time-out. Gives standard output, plus a line
// feed and standard error when that is not blank; nothing when the command
// could not run, timed out, or (with `require_success`) exited non-zero.
std::optional<std::string> run_probe(const std::string& program, const std::vector<std::string>& args,
                                     bool require_success);

// Whether `path` (links followed) exists and is not a directory. The file is
// never opened: only its presence counts.
bool credential_file_present(const std::filesystem::path& path);

// Whether the variable is set and not empty (any bytes count; the value is never kept).
bool variable_present(const char* name);

}  // namespace tolvar::host
