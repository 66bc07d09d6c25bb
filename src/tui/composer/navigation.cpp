/*
 * Moves the cursor by wrapped rows, brings queued or sent lines back into the composer, and folds
 * or scrolls the transcript. Cursor motion converts between byte offsets, character indexes and
 * row and column positions, because app.cursor counts bytes while wrapping works in characters. A
 * rewind cuts the transcript, chat_messages and chat_log at their last user entry and then updates
 * the saved chat, so that all of them end at the same point.
 */
#include "tui/composer/navigation.hpp"

#include "tui/render/transcript_entry.hpp"

#include <algorithm>
#include <filesystem>

#include "core/text.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/composer/text_positions.hpp"
#include "tui/render/text_measure.hpp"

namespace tolvar::tui {

namespace {

// Callers pass only -1 or 1, and the two edge checks keep the target row in range for those steps.
// From row 2, column 5, a delta of -1 asks for row 1, column 5.
bool move_to_row(App& app, long delta) {
  if (app.composer_width == 0) return false;
  const std::size_t cursor_chars = char_of_byte(app.input, app.cursor);
  const WrappedPos pos = wrapped_cursor_pos(app.input, cursor_chars, app.composer_width);
  if (delta < 0 && pos.row == 0) return false;
  if (delta > 0 && pos.row + 1u >= wrapped_rows(app.input, app.composer_width)) return false;
  const std::size_t row = static_cast<std::size_t>(static_cast<long>(pos.row) + delta);
  const std::size_t index = char_index_at_row_col(app.input, row, pos.column, app.composer_width);
  app.cursor = byte_of_char(app.input, index);
  return true;
}

template <class List>
void cut_at_last_user(List& messages) {
  // A reverse iterator's base() is one past the element found, so std::prev leads back to it.
  // User, assistant, user, assistant keeps the first two; a list without a user message stays as
  // it is.
  const auto last = std::find_if(messages.rbegin(), messages.rend(), [](const Message& m) { return m.role == "user"; });
  if (last != messages.rend()) messages.erase(std::prev(last.base()), messages.end());
}

}  // namespace

bool cursor_row_up(App& app) { return move_to_row(app, -1); }

bool cursor_row_down(App& app) { return move_to_row(app, 1); }

bool recall_queued_message(App& app) {
  if (app.queued_messages.empty()) return false;
  // Takes from the back, so repeated recalls go from the newest message to the oldest. The text
  // replaces app.input, and the cursor goes to its end.
  app.input = std::move(app.queued_messages.back());
  app.queued_messages.pop_back();
  app.cursor = app.input.size();
  app.history_index.reset();
  app.quit_armed = false;
  app.rewind_armed = false;
  return true;
}

bool has_foldable_entry(const App& app) {
  return std::any_of(app.transcript.begin(), app.transcript.end(), [](const ChatMessage& m) { return render::is_foldable(m); });
}

void toggle_latest_fold(App& app) {
  const auto latest = std::find_if(app.transcript.rbegin(), app.transcript.rend(),
                                   [](const ChatMessage& m) { return render::is_foldable(m); });
  if (latest != app.transcript.rend()) latest->collapsed = !latest->collapsed;
}

bool has_rewind_target(const App& app) {
  return std::any_of(app.transcript.begin(), app.transcript.end(), [](const ChatMessage& m) { return m.role == ChatRole::You; });
}

void rewind_to_last_user_message(App& app) {
  const auto last = std::find_if(app.transcript.rbegin(), app.transcript.rend(),
                                 [](const ChatMessage& m) { return m.role == ChatRole::You; });
  if (last == app.transcript.rend()) return;
  const auto* text = std::get_if<std::string>(&last->kind);
  // Copied before the erase below destroys the entry it comes from. An entry that holds something
  // other than a string restores an empty composer.
  std::string restored = text ? *text : std::string();
  app.transcript.erase(std::prev(last.base()), app.transcript.end());
  cut_at_last_user(app.chat_messages);
  cut_at_last_user(app.chat_log);
  // The log is checked after the cut. If nothing is left, the chat's file is removed instead of
  // saved, and a failed removal does not stop the rewind.
  if (!app.chat_log.empty()) {
    save_current_chat(app);
  } else if (!app.chat_id.empty()) {
    std::error_code ignored;
    std::filesystem::remove(chat_session_path(app.project_root, app.chat_id), ignored);
  }
  app.input = std::move(restored);
  app.cursor = app.input.size();
  app.history_index.reset();
  app.quit_armed = false;
  app.rewind_armed = false;
  // Offset 0 is the bottom, where the shortened transcript now ends.
  app.scroll_offset = 0;
}

void scroll_transcript(App& app, long rows) {
  // Computed as signed, so scrolling down past the bottom can be clamped: offset 2 with -3 rows
  // gives -1, then 0.
  const long next = static_cast<long>(app.scroll_offset) + rows;
  app.scroll_offset = static_cast<std::size_t>(std::clamp(next, 0L, static_cast<long>(app.scroll_max)));
}

}  // namespace tolvar::tui
