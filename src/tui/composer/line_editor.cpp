/*
 * Edits app.input as UTF-8 bytes, with app.cursor as a byte offset that moves by whole grapheme
 * clusters or whole chips. An edit calls push_undo_snapshot while the old text is still in place,
 * changes the bytes and the cursor, calls reconcile_attachments if it touched a chip, and ends
 * with reset_typeahead_after_edit. delete_byte_range does only the removal, so its callers take
 * the snapshot and set the cursor.
 */
#include "tui/composer/line_editor.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/composer/chips.hpp"
#include "tui/composer/text_positions.hpp"

namespace tolvar::tui {

namespace {

constexpr auto kSnapshotGap = std::chrono::milliseconds(250);

// Tab (0x09) and line feed (0x0A) fall between the ranges and pass. Carriage return is dropped, so
// pasted CRLF line ends arrive as plain LF.
bool is_dropped_control(char32_t c) noexcept {
  return (c <= 0x08) || (c >= 0x0B && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// A paste chip an insertion breaks takes its own paste with it (chips of
// equal text are told apart only by their order).
void forget_broken_paste(App& app) { forget_pastes_in(app, app.cursor - 1, app.cursor + 1); }

// Both comparisons are strict: for a chip at bytes 5 to 12, offset 6 is inside but 5 and 12 are
// not, so typing right beside a chip leaves it whole.
bool inside_chip(const App& app, std::size_t offset) {
  if (app.attachments.empty() && app.pastes.empty()) return false;
  const auto spans = chip_spans(app);
  return std::any_of(spans.begin(), spans.end(), [&](const ChipSpan& s) { return s.start < offset && offset < s.end; });
}

}  // namespace

void clear_input(App& app) {
  app.input.clear();
  app.cursor = 0;
  app.history_index.reset();
  app.history_draft.reset();
  app.attachments.clear();
  app.pastes.clear();
  app.mention_sel = 0;
  app.mention_dismissed = false;
}

void move_cursor(App& app, int step) {
  if (step < 0 && app.cursor > 0) app.cursor = prev_grapheme_boundary(app.input, app.cursor);
  if (step > 0 && app.cursor < app.input.size()) app.cursor = next_grapheme_boundary(app.input, app.cursor);
}

void push_undo_snapshot(App& app, Instant now) {
  app.redo_stack.clear();
  // The gap runs from the previous edit, not from the last saved snapshot, because
  // last_snapshot_at moves even when nothing is saved. Edits at 0, 200 and 400 ms share the
  // snapshot taken at 0; the next one needs an edit at 650 ms or later. A clock reading earlier
  // than the last one saves nothing.
  const bool take = !app.last_snapshot_at || (now >= *app.last_snapshot_at && now - *app.last_snapshot_at >= kSnapshotGap);
  app.last_snapshot_at = now;
  if (!take) return;
  app.undo_stack.push_back(UndoSnapshot{app.input, app.cursor});
  if (app.undo_stack.size() > kUndoDepth) app.undo_stack.erase(app.undo_stack.begin());
}

void reset_typeahead_after_edit(App& app) {
  app.mention_dismissed = false;
  app.palette_sel = 0;
  app.mention_sel = 0;
}

void insert_str_at_cursor(App& app, std::string_view text, Instant now) {
  const std::size_t count = text::char_count(app.input);
  // Text already over the cap gives no room instead of an unsigned wrap.
  std::size_t room = count < kComposerMaxChars ? kComposerMaxChars - count : 0;
  std::string kept;
  std::size_t pos = 0;
  while (room > 0 && pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    // Skipped before room is counted down, so dropped characters do not use up the cap.
    if (is_dropped_control(c)) continue;
    if (c == 0xFFFD) text::append_utf8(kept, c);  // an invalid byte never enters the composer
    else kept.append(text, start, pos - start);
    --room;
  }
  if (!kept.empty()) {
    const bool broke_chip = inside_chip(app, app.cursor);
    // Must run before the insertion, while the offsets around the cursor still describe the
    // unbroken chip.
    if (broke_chip) forget_broken_paste(app);
    push_undo_snapshot(app, now);
    app.input.insert(app.cursor, kept);
    app.cursor += kept.size();
    if (broke_chip) reconcile_attachments(app);
  }
  app.history_index.reset();
  reset_typeahead_after_edit(app);
}

void insert_at_cursor(App& app, char32_t ch, Instant now) {
  // Returns before the snapshot, so a key dropped at the cap leaves the redo stack intact.
  if (text::char_count(app.input) >= kComposerMaxChars) return;
  std::string encoded;
  text::append_utf8(encoded, ch);
  const bool broke_chip = inside_chip(app, app.cursor);
  if (broke_chip) forget_broken_paste(app);
  push_undo_snapshot(app, now);
  app.input.insert(app.cursor, encoded);
  app.cursor += encoded.size();
  if (broke_chip) reconcile_attachments(app);
  reset_typeahead_after_edit(app);
}

void backspace(App& app, Instant now) {
  if (app.cursor == 0) return;
  push_undo_snapshot(app, now);
  const auto spans = chip_spans(app);
  // A chip counts only when it ends exactly at the cursor. The spans are a local copy, so
  // chip->start is still valid after the bytes are gone.
  const auto chip = std::find_if(spans.begin(), spans.end(), [&](const ChipSpan& s) { return s.end == app.cursor; });
  if (chip != spans.end()) {
    delete_byte_range(app, chip->start, chip->end);
    app.cursor = chip->start;
    reconcile_attachments(app);
  } else {
    const std::size_t start = prev_grapheme_boundary(app.input, app.cursor);
    delete_byte_range(app, start, app.cursor);
    app.cursor = start;
  }
  reset_typeahead_after_edit(app);
}

void forward_delete(App& app, Instant now) {
  if (app.cursor >= app.input.size()) return;
  push_undo_snapshot(app, now);
  const auto spans = chip_spans(app);
  const auto chip = std::find_if(spans.begin(), spans.end(), [&](const ChipSpan& s) { return s.start == app.cursor; });
  if (chip != spans.end()) {
    delete_byte_range(app, chip->start, chip->end);
    reconcile_attachments(app);
  } else {
    // The cursor stays put, since the removed bytes all lie after it.
    delete_byte_range(app, app.cursor, next_grapheme_boundary(app.input, app.cursor));
  }
  reset_typeahead_after_edit(app);
}

void delete_byte_range(App& app, std::size_t start, std::size_t end) {
  end = std::min(end, app.input.size());
  if (start >= end) return;
  // Pastes are looked up by offsets in the current text, so this comes before the erase.
  forget_pastes_in(app, start, end);
  app.input.erase(start, end - start);
}

}  // namespace tolvar::tui
