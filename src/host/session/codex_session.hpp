#pragma once

// A session over one `codex app-server` child: turns, approvals, interrupts,
// read-only forks as threads of the same app server, and a bounded end.

#include <filesystem>
#include <memory>
#include <string>

#include "host/session/session.hpp"

namespace tolvar::host::session::codex {

// Starts the app server in `workspace`, runs "initialize", "initialized" and
// "thread/start". Throws SessionError::Start.
std::unique_ptr<BaseSession> open_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                bool auto_approve);
// As `open_codex_session`, but reopens the thread `thread_id` ("thread/resume").
std::unique_ptr<BaseSession> resume_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                  const std::string& thread_id, bool auto_approve);

}  // namespace tolvar::host::session::codex
