/*
 * Keeps two lists of the chat's messages in the App, the whole log and a shorter recent one, and
 * turns the log and the transcript into one saved document. Recording changes memory only and
 * saving is a separate call, so transcript entries must be marked unsaved before that call to stay
 * out of the document.
 */
#include "tui/app/chat_record.hpp"

#include <algorithm>
#include <exception>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "tui/app/chat_session.hpp"

namespace tolvar::tui {

void record_chat_message(App& app, std::string_view role, std::string content) {
  Message message{.role = std::string(role), .content = std::move(content)};
  app.chat_log.push_back(message);
  app.chat_messages.push_back(std::move(message));
  // Messages recorded during a compaction pile up; the first one after it drops the whole surplus,
  // so 70 become 64.
  if (app.compacting || app.chat_messages.size() <= kChatHistoryKept) return;
  app.chat_messages.erase(app.chat_messages.begin(),
                          app.chat_messages.end() - static_cast<std::ptrdiff_t>(kChatHistoryKept));
}

void save_current_chat(const App& app) {
  if (app.chat_log.empty()) return;
  ChatSession session;
  session.id = app.chat_id;
  session.updated_at = timefmt::utc_now();
  session.backend = app.backend.value_or("");
  session.base_session_id = app.base_session_id;
  session.messages = app.chat_log;
  session.display.emplace();
  for (const ChatMessage& entry : app.transcript) {
    if (!entry.unsaved) session.display->push_back(entry);
  }
  try {
    save_chat_session(app.project_root, session);
  } catch (const std::exception&) {
    // A chat that cannot be saved now is saved with the next message.
  }
}

void mark_newest_unsaved(App& app, std::size_t count) {
  // Clamping keeps the unsigned subtraction from wrapping: 5 asked of 3 entries starts at 0.
  const std::size_t first = app.transcript.size() - std::min(count, app.transcript.size());
  for (std::size_t i = first; i < app.transcript.size(); ++i) app.transcript[i].unsaved = true;
}

std::string new_chat_id() { return ids::new_id(); }

}  // namespace tolvar::tui
