/*
 * Replaces the App's current conversation with a saved one. The file is read and checked before
 * anything is assigned, so a refusal changes nothing; then the messages, ids and transcript are
 * swapped, the live display state is reset and the divider is added. Start-up takes the same path
 * with the newest chat.
 */
#include "tui/commands/chat_restore.hpp"

#include <string>

#include "i18n/catalog.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"

namespace tolvar::tui {

namespace {

// Nothing of the previous conversation's live display survives: no open
// "[thinking]" line, stream, tool batch, search or selection.
void reset_view(App& app) {
  app.thinking_active = false;
  app.thinking_since.reset();
  app.text_streaming = false;
  app.tool_batch_name.reset();
  app.tool_batch_count = 0;
  invalidate_layout_cache(app);
  app.transcript_search.reset();
  app.transcript_selecting = false;
  app.drag_active = false;
  app.input_selecting = false;
  app.transcript_selection.reset();
  app.input_selection.reset();
}

}  // namespace

bool restore_chat_session(App& app, std::string_view id) {
  std::optional<ChatSession> session = read_chat_session(app.project_root, id);
  if (!session || session->messages.empty()) return false;

  // `chat_log` keeps the whole conversation; the trimming below touches only `chat_messages`.
  app.chat_log = session->messages;
  app.chat_messages = session->messages;
  if (!app.compacting && app.chat_messages.size() > kChatHistoryKept) {
    app.chat_messages.erase(app.chat_messages.begin(),
                            app.chat_messages.end() - static_cast<std::ptrdiff_t>(kChatHistoryKept));
  }
  // A compaction still running folds the conversation that was replaced.
  app.compacting = false;
  // A number noted before the switch no longer matches, which lets a late compaction result be
  // told from the chat now open.
  ++app.compact_generation;

  app.chat_id = session->id;
  app.base_session_id = session->base_session_id;
  if (app.base_session_id) app.resume_pending = true;

  std::vector<ChatMessage> items = restored_transcript(*session, std::string());
  // The list ends with the divider even when it is an empty string, so there is an item to remove.
  items.pop_back();  // the divider is pushed below, in the App's language
  app.transcript.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  // Runs after the transcript is replaced, so the layout cache is dropped for the new items too.
  reset_view(app);
  say(app, ChatRole::System, "chat.restored_divider");
  mark_newest_unsaved(app, 1);
  app.scroll_offset = 0;
  app.terminal_contaminated = true;
  return true;
}

void restore_latest_chat(App& app) {
  const std::vector<ChatSessionSummary> sessions = load_chat_sessions(app.project_root);
  // The list is newest first, so the front is the latest chat; if it cannot be restored, no older
  // one is tried.
  if (sessions.empty() || !restore_chat_session(app, sessions.front().id)) return;
  say(app, ChatRole::System, "chat.restored", {std::to_string(app.chat_messages.size())});
  mark_newest_unsaved(app, 1);
}

}  // namespace tolvar::tui
