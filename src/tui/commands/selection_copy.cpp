/*
 * Turns a mouse selection over drawn rows into plain text and posts the notices that go with it.
 * Positions count characters, not bytes, so the text is walked code point by code point and
 * columns are clamped to the length of their row. copy_transcript_selection builds on
 * selected_transcript_text and posts its notice only when text came out. clipboard_bytes just
 * returns a sequence; sending it to the terminal is left to the caller.
 */
#include "tui/commands/selection_copy.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/clipboard.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

std::uint64_t chars_in(std::string_view text) { return text::char_count(text); }

}  // namespace

// Text that runs out ends either loop early, so the result may be short or empty. With "añb",
// first 1 and count 2, the skip puts `start` at byte 1 and the second loop stops at byte 4, giving
// "ñb".
std::string substring_chars(std::string_view text, std::uint64_t first, std::uint64_t count) {
  std::size_t pos = 0;
  for (std::uint64_t skipped = 0; skipped < first && pos < text.size(); ++skipped) text::next_code_point(text, pos);
  const std::size_t start = pos;
  for (std::uint64_t taken = 0; taken < count && pos < text.size(); ++taken) text::next_code_point(text, pos);
  return std::string(text.substr(start, pos - start));
}

std::optional<std::string> selected_transcript_text(const std::vector<std::string>& rows,
                                                    const std::vector<bool>& continues,
                                                    const std::optional<TextSelection>& selection) {
  if (!selection || selection->anchor == selection->cursor) return std::nullopt;
  // A drag upwards leaves the cursor before the anchor, so the two are put in order before rows
  // and columns are compared.
  const ContentPos start = std::min(selection->anchor, selection->cursor);
  const ContentPos end = std::max(selection->anchor, selection->cursor);
  if (start.row >= rows.size()) return std::nullopt;
  // The check above proves that `rows` is not empty, so the subtraction cannot wrap.
  const std::uint64_t last_row = std::min<std::uint64_t>(rows.size() - 1, end.row);
  const auto continued = [&](std::uint64_t r) { return r < continues.size() && continues[r]; };
  const auto row_text = [&](std::uint64_t r) -> const std::string& { return rows[static_cast<std::size_t>(r)]; };

  std::string out;
  if (start.row == last_row) {
    const std::uint64_t bound = std::min(end.col, chars_in(row_text(start.row)));
    if (start.col < bound) out = substring_chars(row_text(start.row), start.col, bound - start.col);
  } else {
    const std::uint64_t first_len = chars_in(row_text(start.row));
    if (start.col < first_len) out = substring_chars(row_text(start.row), start.col, first_len - start.col);
    for (std::uint64_t r = start.row + 1; r < last_row; ++r) {
      // The break belongs in front of a row, because the flag tells how that row joins the one
      // above. Rows "ab", "cd", "ef" with only the second continued, selected from (0,1) to (2,1),
      // give "bcd", a line feed, then "e".
      if (!continued(r)) out += '\n';
      out += row_text(r);
    }
    if (!continued(last_row)) out += '\n';
    out += substring_chars(row_text(last_row), 0, std::min(end.col, chars_in(row_text(last_row))));
  }
  // A selection lying wholly past the end of one row's text ends here.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> copy_transcript_selection(App& app, const std::vector<std::string>& rows,
                                                     const std::vector<bool>& continues,
                                                     const std::optional<TextSelection>& selection) {
  std::optional<std::string> copied = selected_transcript_text(rows, continues, selection);
  if (!copied) return std::nullopt;
  push_message(app, ChatRole::System,
               i18n::t_args_in(app.lang, "tui.copied", {std::to_string(text::char_count(*copied))}));
  return copied;
}

void maybe_show_native_copy_hint(App& app, bool transcript_selection_exists) {
  if (app.native_copy_hint_shown || transcript_selection_exists) return;
  // Set only when the hint is really shown, so a call made during a selection does not use it up.
  app.native_copy_hint_shown = true;
  push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "tui.copy_hint")));
}

std::string clipboard_bytes(std::string_view text, bool in_tmux) { return platform::build_clipboard_sequence(text, in_tmux); }

}  // namespace tolvar::tui
