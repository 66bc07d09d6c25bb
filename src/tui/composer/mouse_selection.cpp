/*
 * Turns mouse events into scrolling, text selections and copied text, with handle_mouse as the
 * entry point. A press sets a selection's anchor and cursor to the same content position, drags
 * move the cursor end, and the release copies what lies between. Positions refer to content rows
 * rather than screen cells, so a selection stays on its text while the transcript scrolls.
 * Starting a selection in the input box or the transcript clears the one in the other. Hit tests
 * read the areas and rows held in App, so a scroll during a drag has to update
 * transcript_first_row before the next test.
 */
#include "tui/composer/mouse_selection.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/row_hit_test.hpp"
#include "tui/commands/selection_copy.hpp"
#include "tui/composer/navigation.hpp"
#include "tui/render/text_measure.hpp"

namespace tolvar::tui {

namespace {

constexpr long kWheelStep = 3;

using toolkit::Rect;

// Callers check this before clamp_into: a zero width or height would put the upper bound below the
// lower one, which std::clamp does not allow.
bool empty_area(const Rect& area) { return area.width == 0 || area.height == 0; }

// A cell moved into `area` (which is not empty): a drag past an edge selects
// up to the nearest edge cell.
toolkit::Position clamp_into(const Rect& area, std::uint16_t column, std::uint16_t row) {
  // The last cell inside the area: x 2 and width 10 give column 11.
  const auto right = static_cast<std::uint16_t>(toolkit::saturating_add(area.x, area.width) - 1);
  const auto bottom = static_cast<std::uint16_t>(toolkit::saturating_add(area.y, area.height) - 1);
  return {std::clamp(column, area.x, right), std::clamp(row, area.y, bottom)};
}

// The top row shown once the scroll offset changed; the next frame draws it
// there.
void follow_scroll(App& app) { app.transcript_first_row = app.scroll_max - std::min(app.scroll_offset, app.scroll_max); }

// Moves the transcript selection's loose end to the cell, clamped into the
// area.
void move_transcript_cursor(App& app, std::uint16_t column, std::uint16_t row) {
  if (empty_area(app.transcript_area)) return;
  const toolkit::Position cell = clamp_into(app.transcript_area, column, row);
  // When no row lies under the cell, the loose end stays where it was.
  if (const std::optional<ContentPos> pos = screen_to_content(app, cell.x, cell.y); pos && app.transcript_selection) {
    app.transcript_selection->cursor = *pos;
  }
}

TranscriptLayout transcript_layout(const App& app) {
  return TranscriptLayout{app.transcript_area, app.transcript_first_row, app.row_texts, app.transcript_row_offsets,
                          app.transcript_row_continues};
}

// The character index of `app.input` at a position of its wrapped rows.
std::uint64_t input_char_index(const App& app, const ContentPos& pos) {
  const std::size_t row = static_cast<std::size_t>(std::min<std::uint64_t>(pos.row, 65535));
  const std::uint64_t row_start = char_index_at_row_col(app.input, row, 0, app.composer_width);
  // Adds the column to the row's first character, stopping at the maximum instead of wrapping; a
  // row starting at 20 and column 5 give 25. The return then limits the index to the length of the
  // text.
  const std::uint64_t index = row_start > UINT64_MAX - pos.col ? UINT64_MAX : row_start + pos.col;
  return std::min<std::uint64_t>(index, text::char_count(app.input));
}

}  // namespace

std::optional<ContentPos> screen_to_content(const App& app, std::uint16_t column, std::uint16_t row) {
  return hit_test_rows(app.transcript_area, app.transcript_first_row, app.row_texts, app.transcript_row_offsets, column,
                       row);
}

bool begin_transcript_selection(App& app, std::uint16_t column, std::uint16_t row) {
  app.input_selection.reset();
  app.input_selecting = false;
  // A press that hits no row still clears both selections and leaves the selecting and drag flags
  // false, so clicking empty space deselects.
  const std::optional<ContentPos> pos = screen_to_content(app, column, row);
  if (pos) {
    app.transcript_selection = RowSelection{*pos, *pos};
    app.last_drag_pos = toolkit::Position{column, row};
  } else {
    app.transcript_selection.reset();
  }
  app.transcript_selecting = pos.has_value();
  app.drag_active = pos.has_value();
  return pos.has_value();
}

void extend_transcript_selection(App& app, std::uint16_t column, std::uint16_t row) {
  app.drag_active = true;
  // Keeps the raw cell, not the clamped one, so that scroll_by_wheel can repeat the drag from the
  // same place.
  app.last_drag_pos = toolkit::Position{column, row};
  const Rect& area = app.transcript_area;
  if (area.height > 0) {
    // With y 3 and height 10, row 2 scrolls up and row 13 scrolls down, one row per drag event;
    // rows 3 to 12 do not scroll.
    if (row < area.y) {
      scroll_transcript(app, 1);
      // The hit test below reads transcript_first_row, so it has to follow the new offset now.
      // With scroll_max 100, going from offset 10 to 11 moves the first row from 90 to 89.
      follow_scroll(app);
    } else if (row >= toolkit::saturating_add(area.y, area.height)) {
      scroll_transcript(app, -1);
      follow_scroll(app);
    }
  }
  // Runs after the scroll, so a drag past an edge picks up the row that has just come into view.
  move_transcript_cursor(app, column, row);
}

void scroll_by_wheel(App& app, bool up) {
  // An open page takes the wheel whatever mouse_capture and setup_done say.
  if (app.page) {
    std::size_t& scroll = app.page->scroll;
    // Taking away at most the current value keeps the unsigned offset from wrapping: scrolling up
    // from 2 gives 0. Downwards, max_scroll is the limit.
    scroll = up ? scroll - std::min<std::size_t>(scroll, kWheelStep)
                : std::min<std::size_t>(scroll + kWheelStep, app.page->max_scroll);
    return;
  }
  if (!app.mouse_capture || !app.setup_done) return;
  scroll_transcript(app, up ? kWheelStep : -kWheelStep);
  if (!app.transcript_selecting) return;
  follow_scroll(app);
  // The pointer has not moved but the text under it has, so the last drag cell is tested again and
  // the selection grows or shrinks with the scroll.
  if (app.drag_active && app.last_drag_pos) move_transcript_cursor(app, app.last_drag_pos->x, app.last_drag_pos->y);
}

std::optional<ContentPos> input_screen_to_content(const App& app, std::uint16_t column, std::uint16_t row) {
  // All input rows share one inset, while hit_test_rows takes an offset per row.
  const std::vector<std::uint16_t> offsets(app.input_rows.size(), app.input_row_inset);
  return hit_test_rows(app.input_area, app.input_first_row, app.input_rows, offsets, column, row);
}

bool begin_input_selection(App& app, std::uint16_t column, std::uint16_t row) {
  const std::optional<ContentPos> pos = input_screen_to_content(app, column, row);
  // Returns before any state changes, so handle_mouse can try the transcript with the earlier
  // selections intact.
  if (!pos) return false;
  app.transcript_selection.reset();
  app.transcript_selecting = false;
  app.drag_active = false;
  app.input_selection = RowSelection{*pos, *pos};
  app.input_selecting = true;
  return true;
}

void extend_input_selection(App& app, std::uint16_t column, std::uint16_t row) {
  if (!app.input_selecting || empty_area(app.input_area)) return;
  const toolkit::Position cell = clamp_into(app.input_area, column, row);
  if (const std::optional<ContentPos> pos = input_screen_to_content(app, cell.x, cell.y); pos && app.input_selection) {
    app.input_selection->cursor = *pos;
  }
}

std::optional<std::string> copy_input_selection(App& app) {
  app.input_selecting = false;
  // A click without a drag leaves both ends equal and copies nothing. The selecting flag is
  // already cleared by then, so the gesture ends either way.
  if (!app.input_selection || app.input_selection->anchor == app.input_selection->cursor) return std::nullopt;
  // A drag may run backwards, leaving the cursor before the anchor, so the ends are put in text
  // order.
  const ContentPos start = std::min(app.input_selection->anchor, app.input_selection->cursor);
  const ContentPos end = std::max(app.input_selection->anchor, app.input_selection->cursor);
  // Both ends become character indexes into app.input, and the copy is cut from that text rather
  // than from the drawn rows. The end is exclusive: 4 and 9 copy the five characters 4 to 8.
  const std::uint64_t from = input_char_index(app, start);
  const std::uint64_t to = input_char_index(app, end);
  // Different positions can meet at one index, for example when both are limited to the end of the
  // text.
  if (from >= to) return std::nullopt;
  std::string copied = substring_chars(app.input, from, to - from);
  if (copied.empty()) return std::nullopt;
  push_message(app, ChatRole::System,
               i18n::t_args_in(app.lang, "tui.copied", {std::to_string(text::char_count(copied))}));
  return copied;
}

std::optional<std::string> handle_mouse(App& app, const input::MousePress& event, const LinkOpener& opener) {
  using input::MouseKind;
  if (event.kind == MouseKind::ScrollUp || event.kind == MouseKind::ScrollDown) {
    scroll_by_wheel(app, event.kind == MouseKind::ScrollUp);
    return std::nullopt;
  }
  const bool left = event.button == input::MouseButton::Left &&
                    (event.kind == MouseKind::Down || event.kind == MouseKind::Drag || event.kind == MouseKind::Up);
  // The wheel was handled above, so an open page or an unfinished setup blocks only clicks and
  // drags.
  if (!left || !app.mouse_capture || !app.setup_done || app.page) return std::nullopt;
  switch (event.kind) {
    case MouseKind::Down:
      if (input::has(event.modifiers, input::Modifiers::Control)) {
        open_link_at(app, transcript_layout(app), event.column, event.row, opener);
      } else if (!begin_input_selection(app, event.column, event.row)) {
        begin_transcript_selection(app, event.column, event.row);
      }
      return std::nullopt;
    case MouseKind::Drag:
      // While link_click is set, drags are ignored and the release only clears the flag, so that
      // click neither extends nor copies a selection.
      if (app.link_click) return std::nullopt;
      if (app.input_selecting) {
        extend_input_selection(app, event.column, event.row);
      } else {
        extend_transcript_selection(app, event.column, event.row);
        maybe_show_native_copy_hint(app, app.transcript_selection.has_value());
      }
      return std::nullopt;
    default:  // the release
      if (app.link_click) {
        app.link_click = false;
        return std::nullopt;
      }
      // copy_input_selection clears input_selecting itself; the transcript flags are cleared below
      // before its copy.
      if (app.input_selecting) return copy_input_selection(app);
      app.transcript_selecting = false;
      app.drag_active = false;
      return copy_transcript_selection(app, app.row_texts, app.transcript_row_continues, app.transcript_selection);
  }
}

}  // namespace tolvar::tui
