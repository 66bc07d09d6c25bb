/*
 * Handles the slash commands that list, reopen and compact chats. Each answers with a system line
 * in the transcript, and the two that change the conversation refuse while the App is busy.
 * Reopening happens at once through the restore code, whereas compaction is only requested through
 * the returned action.
 */
#include "tui/commands/chat_commands.hpp"

#include <string>

#include <fmt/format.h>

#include "core/text.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/app/run_control.hpp"
#include "tui/commands/chat_restore.hpp"
#include "tui/commands/command_helpers.hpp"

namespace tolvar::tui {

namespace {

// The recent turns a compaction keeps verbatim; it is worth starting only
// when it folds at least two older messages.
constexpr std::size_t kKeptVerbatim = 4;
constexpr std::size_t kFoldWorthIt = 2;

}  // namespace

Action slash_sessions(App& app) {
  const std::vector<ChatSessionSummary> sessions = load_chat_sessions(app.project_root);
  if (sessions.empty()) {
    say(app, ChatRole::System, "sessions.empty");
    return none();
  }
  std::string lines;
  for (const ChatSessionSummary& session : sessions) {
    // The open chat is marked with "* "; the others get two spaces, which keeps the ids aligned.
    lines += fmt::format("{}{}  ({}, {})  {}\n", session.id == app.chat_id ? "* " : "  ", session.id, session.updated_at,
                         session.message_count, session.preview);
  }
  say(app, ChatRole::System, "sessions.header", {lines});
  return none();
}

Action slash_resume(App& app, std::string_view id) {
  if (is_busy(app)) {
    say(app, ChatRole::System, "chat.busy_cancel_first");
    return none();
  }
  const std::string_view trimmed = text::trim(id);
  if (trimmed.empty()) {
    say(app, ChatRole::System, "resume.usage");
    return none();
  }
  if (!restore_chat_session(app, trimmed)) {
    say(app, ChatRole::System, "resume.not_found", {trimmed});
    return none();
  }
  // The next turn starts on a base session set up for the restored chat.
  app.session_restart = true;
  // Set only after a successful restore, so a mistyped id leaves the current chat and its base
  // session as they were.
  app.conversation_started = false;
  // Counts the messages kept for the base, which can be fewer than the saved file holds.
  say(app, ChatRole::System, "resume.done", {trimmed, std::to_string(app.chat_messages.size())});
  return none();
}

Action slash_compact(App& app) {
  if (is_busy(app)) {
    say(app, ChatRole::System, "chat.busy_cancel_first");
    return none();
  }
  if (app.compacting) {
    say(app, ChatRole::System, "compact.in_progress");
    return none();
  }
  const std::size_t count = app.chat_messages.size();
  // Five messages would fold just one and are refused; six fold two and start. The first test also
  // keeps the unsigned subtraction from wrapping on chats shorter than four.
  if (count > kKeptVerbatim && count - kKeptVerbatim >= kFoldWorthIt) {
    say(app, ChatRole::System, "compact.in_progress");
    return Action{Action::Compact{}};
  }
  say(app, ChatRole::System, "compact.too_short");
  return none();
}

}  // namespace tolvar::tui
