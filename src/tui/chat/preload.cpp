/*
 * Opens a base session before it is needed and parks it in the slot shared with the chat turns.
 * The slot decides every race: the session that arrives second comes back as surplus and is ended
 * here. A restart empties the slot first and then runs the same preload as a background task.
 */
#include "tui/chat/preload.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "agent/phases/base_gate.hpp"

namespace tolvar::tui::chat {

namespace {

bool preloads(const std::optional<std::string>& backend) {
  return backend && (*backend == "claude-code" || *backend == "codex" || *backend == "opencode");
}

}  // namespace

void preload_chat_session(const PreloadRequest& request, ChatSessionSlot& slot, const ChatSessionOpener& open) {
  if (!preloads(request.backend)) return;
  // A base busy with a turn makes the preload give way, never wait.
  const std::optional<agent::phases::BaseSlot> permit = agent::phases::try_acquire_base_slot();
  // The permit stays in scope until this function returns, so it covers both the opening and the
  // parking.
  if (!permit) return;
  OpenedChatSession opened;
  try {
    opened = open(OpenRequest{request.base_session_id, *request.backend, "", request.project_root,
                              request.auto_session});
  } catch (const std::exception&) {
    return;  // the next chat turn opens its own session
  }
  if (!opened.session) return;
  SlotValue surplus = slot.fill_if_empty(PreloadedSession{std::move(opened.firmware), std::move(opened.session)});
  // A turn or another preload was faster: the session in the slot stays.
  if (auto session = session_of(std::move(surplus))) session->end();
}

std::optional<BackgroundTask> start_chat_session_preload(PreloadRequest request, std::shared_ptr<ChatSessionSlot> slot,
                                                         ChatSessionOpener open) {
  // Checked here as well as in the preload itself, so that no task is started for nothing.
  if (!preloads(request.backend) || !slot) return std::nullopt;
  return BackgroundTask::start(
      [request = std::move(request), slot = std::move(slot), open = std::move(open)](std::stop_token) {
        preload_chat_session(request, *slot, open);
      });
}

std::vector<BackgroundTask> restart_chat_session(const ChatShared& shared, PreloadRequest request,
                                                 ChatSessionOpener open) {
  std::vector<BackgroundTask> started;
  // The slot must be emptied before the preload starts: it fills only an empty slot, so with the
  // old session still parked the fresh one would be ended as surplus.
  if (std::unique_ptr<BaseSession> old = session_of(shared.slot->take())) {
    // Shared ownership keeps the lambda below copyable and the session alive until `end` has
    // returned.
    std::shared_ptr<BaseSession> owned(std::move(old));
    started.push_back(BackgroundTask::start([owned](std::stop_token) { owned->end(); }));
  }
  shared.pending_ask->clear();
  if (auto preload = start_chat_session_preload(std::move(request), shared.slot, std::move(open)))
    started.push_back(std::move(*preload));
  return started;
}

}  // namespace tolvar::tui::chat
