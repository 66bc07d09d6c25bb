#pragma once

// Sessions on a per-run OpenCode server: the main session (which owns the
// server) and read-only forks on the same server.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/session/session.hpp"

namespace tolvar::host::session::opencode {

// The permission ruleset of the main session. Even with `auto_approve`,
// irreversible actions (history rewrites, pushes, deletions, network fetches,
// sudo) still ask.
nlohmann::json opencode_session_ruleset(bool auto_approve);
// The ruleset of every fork: read-only, nothing asks.
nlohmann::json fork_ruleset();

// Starts the server, creates the session and opens its event stream; returns
// once the stream is open, so no event of the first turn is lost.
// Throws SessionError::Start.
std::unique_ptr<BaseSession> start_opencode_session(const std::string& program, const std::filesystem::path& workspace,
                                                    const std::optional<std::string>& agent,
                                                    const std::optional<std::string>& model, bool auto_approve,
                                                    std::uint64_t serve_timeout_secs);

}  // namespace tolvar::host::session::opencode
