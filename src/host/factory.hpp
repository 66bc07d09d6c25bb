#pragma once

// Building the driver for a base id, and the runtime a run or chat turn uses.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/driver.hpp"

namespace tolvar::host {

// TOLVAR_WORKER_TIMEOUT exactly as set (optional "+", digits; 0 allowed);
// else 600 seconds.
std::uint64_t worker_timeout();

// The Claude Code program: TOLVAR_CLAUDE_BIN when not blank (blanks around
// it dropped), else "claude". Resolved once per process.
const std::string& claude_program();

// The program a base variable (TOLVAR_CODEX_BIN, TOLVAR_OPENCODE_BIN…) names,
// blanks around it dropped; `fallback` when it is unset or blank.
std::string base_program_from_env(const char* variable, std::string_view fallback);

// The driver for "codex", "claude-code" or "opencode" (exact); none otherwise.
std::unique_ptr<HostDriver> driver_for(std::string_view id);

// Offline without a base id; else the driver with the continue flag, session
// id and workspace applied. Throws tolvar::Error "unknown backend `{id}`".
std::unique_ptr<runtime::Runtime> build_brain(std::optional<std::string> base_id, bool continue_last,
                                              std::optional<std::string> session_id,
                                              const std::filesystem::path& workspace);

}  // namespace tolvar::host
