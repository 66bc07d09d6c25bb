#pragma once

// Opening the chat's base session ahead of the first line, so the base's
// cold start is paid while the user reads the screen; and replacing the
// chat's session with a fresh one after a build. A preload never delays a
// real turn: it only takes a free base-call permit, and it never replaces a
// session already waiting in the slot.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tui/background/background_task.hpp"
#include "tui/chat/chat_turn.hpp"

namespace tolvar::tui::chat {

struct PreloadRequest {
  std::optional<std::string> backend;  // only claude-code, codex and opencode preload
  std::filesystem::path project_root;
  bool auto_session = false;                   // the effective trust tier is auto
  std::optional<std::string> base_session_id;  // the chat's stored conversation
};

// The preload on the calling thread: opens the session when a permit is
// free at once and parks it as preloaded when the slot is still empty
// (else ends it). Reports nothing.
void preload_chat_session(const PreloadRequest& request, ChatSessionSlot& slot,
                          const ChatSessionOpener& open = open_chat_session);

// Starts the preload as a background task; none for a backend that is not
// one of the three bases.
std::optional<BackgroundTask> start_chat_session_preload(PreloadRequest request, std::shared_ptr<ChatSessionSlot> slot,
                                                         ChatSessionOpener open = open_chat_session);

// Ends the parked session in the background, forgets the base's pending
// question and preloads a fresh session. The tasks started, for the loop to
// keep until they end.
std::vector<BackgroundTask> restart_chat_session(const ChatShared& shared, PreloadRequest request,
                                                 ChatSessionOpener open = open_chat_session);

}  // namespace tolvar::tui::chat
