#pragma once

// A session over one long-lived Claude Code child in stream-json mode, with
// permission answers and interrupts on its in-band control channel.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/session/session.hpp"

namespace tolvar::host::session::claude {

// Starts `program` with `args` in `workspace` (TOLVAR_GOVERN_ROOT set to it);
// waits for nothing from the child. Throws SessionError::Start.
std::unique_ptr<BaseSession> start_claude_session(const std::string& program, const std::filesystem::path& workspace,
                                                  std::vector<std::string> args, std::string session_id);

}  // namespace tolvar::host::session::claude
