/*
 * Deletes by word or line, keeps the killed text for yanking, and steps through undo and redo. The
 * kill commands cut through remove_range and push its result on the ring. last_kill lets
 * consecutive kills in one direction grow a single entry, and the yank fields mark the span
 * yank_pop may replace; break_kill_chain ends both. Offsets are bytes into UTF-8 text and must
 * stand on character boundaries.
 */
#include "tui/composer/kill_ring.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/composer/chips.hpp"
#include "tui/composer/line_editor.hpp"
#include "tui/composer/text_positions.hpp"

namespace tolvar::tui {

namespace {

// The offset of the character that ends at `offset` (> 0).
std::size_t before(std::string_view text, std::size_t offset) {
  // Continuation bytes have the form 10xxxxxx, so from the end of a 3-byte character two are
  // skipped and the lead byte stops the loop. At offset 0 the unsigned decrement would wrap.
  do --offset;
  while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
  return offset;
}

char32_t char_before(std::string_view text, std::size_t offset) {
  std::size_t pos = before(text, offset);
  return text::next_code_point(text, pos);
}

// Removes [start, end) as an edit, with the chips reconciled; returns the removed text.
std::string remove_range(App& app, std::size_t start, std::size_t end, Instant now) {
  // Taken before the cut, so undo finds the text with the range still in it.
  push_undo_snapshot(app, now);
  std::string removed = app.input.substr(start, end - start);
  delete_byte_range(app, start, end);
  if (app.cursor > start) app.cursor = start;
  reconcile_attachments(app);
  reset_typeahead_after_edit(app);
  return removed;
}

// Serves both directions: the current text goes onto `to` before the snapshot replaces it, so a
// redo returns to where the undo began. Past kUndoDepth the oldest entry is dropped.
void restore(App& app, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
  if (from.empty()) return;
  UndoSnapshot snapshot = std::move(from.back());
  from.pop_back();
  to.push_back(UndoSnapshot{app.input, app.cursor});
  if (to.size() > kUndoDepth) to.erase(to.begin());
  app.input = std::move(snapshot.text);
  app.cursor = text::floor_char_boundary(app.input, std::min(snapshot.cursor, app.input.size()));
  // Forgets the time of the last snapshot, so the next edit is not counted into a burst from
  // before the undo.
  app.last_snapshot_at.reset();
  app.history_index.reset();
  reset_typeahead_after_edit(app);
}

}  // namespace

// Skips white space before the cursor, then the word: in "ab cd" followed by two spaces, offset 7
// gives 3.
std::size_t word_left_index(const App& app) {
  const std::string_view text = app.input;
  std::size_t pos = std::min(app.cursor, text.size());
  while (pos > 0 && is_white_space(char_before(text, pos))) pos = before(text, pos);
  while (pos > 0 && !is_white_space(char_before(text, pos))) pos = before(text, pos);
  return pos;
}

// Skips the rest of the word first, then the white space, so it lands on the start of the next
// word: in "ab cd", 0 goes to 3.
void move_word_right(App& app) {
  const std::string_view text = app.input;
  std::size_t pos = app.cursor;
  auto peek = [&](std::size_t at) {
    std::size_t p = at;
    return text::next_code_point(text, p);
  };
  auto step = [&](std::size_t at) {
    text::next_code_point(text, at);
    return at;
  };
  while (pos < text.size() && !is_white_space(peek(pos))) pos = step(pos);
  while (pos < text.size() && is_white_space(peek(pos))) pos = step(pos);
  app.cursor = pos;
  app.history_index.reset();
  app.palette_sel = 0;
}

void delete_word_back(App& app, Instant now) {
  const auto spans = chip_spans(app);
  const auto chip = std::find_if(spans.begin(), spans.end(), [&](const ChipSpan& s) { return s.end == app.cursor; });
  // A chip ending at the cursor goes whole. Its label can hold spaces, so a word step would cut
  // "[Image 1]" down to "[Image ".
  const std::size_t target = chip != spans.end() ? chip->start : word_left_index(app);
  if (target >= app.cursor) return;
  std::string removed = remove_range(app, target, app.cursor, now);
  kill_ring_push(app, std::move(removed), KillDirection::Backward);
}

void kill_to_line_end(App& app, Instant now) {
  const std::size_t feed = app.input.find('\n', app.cursor);
  const std::size_t end = feed == std::string::npos ? app.input.size() : feed;
  if (end <= app.cursor) return;  // never joins the line with the next
  std::string removed = remove_range(app, app.cursor, end, now);
  kill_ring_push(app, std::move(removed), KillDirection::Forward);
}

void kill_to_line_start(App& app, Instant now) {
  // rfind also looks at the position it is given, so it starts one before the cursor; at 0 that
  // would wrap, hence the test. In "ab\ncd" with the cursor at 5 it finds 2, and the cut starts at
  // 3.
  const std::size_t feed = app.cursor == 0 ? std::string::npos : app.input.rfind('\n', app.cursor - 1);
  const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
  std::string removed = remove_range(app, start, app.cursor, now);
  kill_ring_push(app, std::move(removed), KillDirection::Backward);
}

void kill_ring_push(App& app, std::string text, KillDirection direction) {
  if (text.empty()) return;
  app.yank_active = false;
  // A change of direction or a broken chain starts a new entry. Otherwise the text joins the front
  // entry on the side it came from: two word kills at the end of "one two" take "two", then "one
  // ", and yank back as "one two".
  if (app.last_kill != direction || app.kill_ring.empty()) {
    app.kill_ring.push_front(std::move(text));
    while (app.kill_ring.size() > kKillRingSize) app.kill_ring.pop_back();
  } else if (direction == KillDirection::Backward) {
    app.kill_ring.front().insert(0, text);
  } else {
    app.kill_ring.front() += text;
  }
  app.last_kill = direction;
}

void yank(App& app, Instant now) {
  if (app.kill_ring.empty()) return;
  const std::size_t start = app.cursor;
  insert_str_at_cursor(app, app.kill_ring.front(), now);
  app.yank_start = start;
  // Measured from how far the cursor moved, so yank_pop replaces just what was inserted.
  app.yank_len = app.cursor - start;
  app.yank_active = app.cursor > start;
  app.yank_index = 0;
  // Ctrl+Y does not break the chain in the key handler, so it is ended here; a kill after a yank
  // then gets its own entry.
  app.last_kill = KillDirection::None;
}

void yank_pop(App& app, Instant now) {
  if (!app.yank_active || app.kill_ring.size() < 2) return;
  if (app.yank_start + app.yank_len > app.input.size()) return;  // the span no longer fits the text
  // Goes to older entries and wraps: with 3 entries the index runs 1, 2, 0.
  app.yank_index = (app.yank_index + 1) % app.kill_ring.size();
  push_undo_snapshot(app, now);
  const std::string& entry = app.kill_ring[app.yank_index];
  app.input.replace(app.yank_start, app.yank_len, entry);
  app.cursor = app.yank_start + entry.size();
  // The span now has the new entry's length, which the next pop needs to replace it exactly.
  app.yank_len = entry.size();
  app.palette_sel = 0;
  app.last_kill = KillDirection::None;
}

void undo(App& app) { restore(app, app.undo_stack, app.redo_stack); }

void redo(App& app) { restore(app, app.redo_stack, app.undo_stack); }

void break_kill_chain(App& app) {
  app.last_kill = KillDirection::None;
  app.yank_active = false;
}

}  // namespace tolvar::tui
