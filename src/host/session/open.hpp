#pragma once

// The front door: a long-lived session for a backend id ("codex",
// "claude-code", "opencode"), or the base's own earlier conversation reopened
// from its stored id. Nothing here retries; falling back is the caller's call.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/session/session.hpp"

namespace tolvar::host::session {

// Throws SessionError::Start.
std::unique_ptr<BaseSession> session_for(const std::optional<std::string>& system_prompt, const std::string& backend,
                                         const std::filesystem::path& workspace, const std::string& model,
                                         bool auto_approve);
std::unique_ptr<BaseSession> resume_session(const std::optional<std::string>& system_prompt,
                                            const std::string& backend, const std::filesystem::path& workspace,
                                            const std::string& model, const std::string& base_session_id,
                                            bool auto_approve);

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// The newest messages that fit a budget of 6,000 (cost: (role + content
// bytes) / 4 + 1), oldest first; a last user message equal to the request
// (trimmed) is left out.
std::vector<ChatMessage> recent_chat_history(const std::vector<ChatMessage>& messages, const std::string& request);

// The request with the recent chat put in front of it, or unchanged when
// there is none.
std::string build_request_with_history(const std::vector<ChatMessage>& messages, const std::string& request);
// The same where the history is chosen for `goal` but `directive` is what
// follows it (the director's framing of that goal).
std::string build_request_with_history(const std::vector<ChatMessage>& messages, const std::string& goal,
                                       const std::string& directive);

}  // namespace tolvar::host::session
