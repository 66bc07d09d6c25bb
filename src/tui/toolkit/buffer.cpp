/*
 * Keeps a rectangle of cells row by row, writes styled text into it and lists the cells that
 * differ from another buffer. Text is made printable, split into graphemes and placed one at a
 * time, with a wide grapheme stored as a cell of width 2 followed by a continuation of width 0.
 * Writers break up any wide grapheme they are about to overwrite, so neither half is left behind
 * alone. Updates hold pointers into the cells, so they must be used before that buffer is resized
 * or destroyed.
 */
#include "tui/toolkit/buffer.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {

namespace {

// A cluster can be any length (a letter with thousands of marks); a cell
// keeps the first bytes of it, so hostile text cannot blow a frame up.
constexpr std::size_t kMaxSymbolBytes = 64;

std::string_view capped(std::string_view symbol) noexcept { return text::truncate_bytes(symbol, kMaxSymbolBytes); }

// The columns a line takes up to the end of its last grapheme that is not a space.
std::size_t inked_width(const Line& line) {
  std::size_t total = 0;
  std::size_t inked = 0;
  for (const Span& span : line.spans) {
    const std::string printable = printable_text(span.content);
    for (const Grapheme& g : graphemes(printable)) {
      total += g.width;
      // Spaces count only once something visible follows them: "a b  " reaches a total of 5 but an
      // inked width of 3.
      if (g.text != " " && g.text != "\u3000") inked = total;
    }
  }
  return inked;
}

}  // namespace

// Both colours are set and nothing is removed, so laying this style over another cell replaces its
// colours but keeps its extra attributes.
Style Cell::style() const noexcept {
  Style out;
  out.fg = fg;
  out.bg = bg;
  out.add = modifier;
  out.remove = Modifier::none();
  return out;
}

// A colour the style leaves unset keeps the cell's own. Removal comes before adding, so an
// attribute named in both ends up on.
void Cell::apply(const Style& style) noexcept {
  if (style.fg) fg = *style.fg;
  if (style.bg) bg = *style.bg;
  modifier = modifier.without(style.remove) | style.add;
}

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

const Cell* Buffer::cell(Position p) const noexcept { return area_.contains(p) ? &cells_[index(p)] : nullptr; }

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell{});
}

void Buffer::reset() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

// `p` must lie inside the area, since the index is not checked. Both halves become one-column
// spaces and keep their colours: for a wide grapheme in columns 4 and 5, a call on either column
// blanks both. Narrow cells are left alone.
void Buffer::break_wide_at(Position p) {
  Cell& here = cells_[index(p)];
  if (here.is_continuation()) {
    if (p.x > area_.x) {
      Cell& left = cells_[index(Position{static_cast<std::uint16_t>(p.x - 1), p.y})];
      left.symbol = " ";
      left.width = 1;
    }
    here.symbol = " ";
    here.width = 1;
  } else if (here.width == 2) {
    here.symbol = " ";
    here.width = 1;
    const Position right{static_cast<std::uint16_t>(p.x + 1), p.y};
    if (area_.contains(right)) {
      Cell& next = cells_[index(right)];
      next.symbol = " ";
      next.width = 1;
    }
  }
}

void Buffer::put(Position p, std::string_view grapheme, std::uint8_t width, const Style& style) {
  break_wide_at(p);
  const Position right{static_cast<std::uint16_t>(p.x + 1), p.y};
  const bool wide = width == 2 && area_.contains(right);
  // The right neighbour may itself start another wide grapheme, whose continuation one column
  // further on would otherwise be orphaned.
  if (wide) break_wide_at(right);
  Cell& cell = cells_[index(p)];
  cell.symbol.assign(capped(grapheme));
  cell.width = wide ? 2 : 1;
  cell.apply(style);
  if (wide) {
    Cell& continuation = cells_[index(right)];
    // Copying the finished cell gives both columns the same colours and attributes, including
    // those the style left unset.
    continuation = cell;
    continuation.symbol.clear();
    continuation.width = 0;
  }
}

// A mark at the buffer's left edge has nothing to join and is dropped. After a wide grapheme the
// left cell is its continuation, so the mark goes one column further, to the cell holding the
// symbol. The cap applies to the joined text, so marks beyond it are lost.
void Buffer::append_to_left(Position p, std::string_view mark) {
  if (p.x <= area_.x) return;
  Position left{static_cast<std::uint16_t>(p.x - 1), p.y};
  if (cells_[index(left)].is_continuation() && left.x > area_.x) --left.x;
  Cell& cell = cells_[index(left)];
  if (cell.is_continuation()) return;
  std::string joined = cell.symbol;
  joined.append(mark);
  cell.symbol.assign(capped(joined));
}

std::uint16_t Buffer::set_string(Position at, std::string_view text, const Style& style, std::uint16_t max_width) {
  if (!area_.contains(at)) return at.x;
  const std::uint16_t limit = std::min(area_.right(), saturating_add(at.x, max_width));
  const std::string printable = printable_text(text);
  std::uint16_t x = at.x;
  for (const Grapheme& g : graphemes(printable)) {
    // Checked before the limit, so a mark still reaches a grapheme that filled the last column.
    if (g.width == 0) {
      append_to_left(Position{x, at.y}, g.text);
      continue;
    }
    // With 4 columns, "a" and two wide graphemes fill columns 0 to 2; the second wide one needs
    // columns 3 and 4, so column 3 is blanked and writing stops, even if narrower text follows.
    if (x + g.width > limit) {
      if (x < limit) {
        put(Position{x, at.y}, " ", 1, style);
        ++x;
      }
      break;
    }
    put(Position{x, at.y}, g.text, g.width, style);
    x = static_cast<std::uint16_t>(x + g.width);
  }
  return x;
}

std::uint16_t Buffer::set_span(Position at, const Span& span, std::uint16_t max_width) {
  return set_string(at, span.content, span.style, max_width);
}

std::uint16_t Buffer::set_line(Position at, const Line& line, std::uint16_t max_width) {
  const std::uint16_t limit = std::min(saturating_add(at.x, max_width), area_.right());
  const std::size_t room = limit > at.x ? limit - at.x : 0;
  // A line cut short ends in "…" right after the last grapheme that fits
  // before it, so a reader always sees that more exists; spaces past the
  // edge are no cut.
  if (room == 0 || inked_width(line) <= room) {
    std::uint16_t x = at.x;
    for (const Span& span : line.spans) {
      if (x >= limit) break;
      x = set_string(Position{x, at.y}, span.content, line.style.patch(span.style), static_cast<std::uint16_t>(limit - x));
    }
    return x;
  }
  std::size_t used = 0;
  std::uint16_t x = at.x;
  Style last = line.style;
  for (const Span& span : line.spans) {
    last = line.style.patch(span.style);
    const std::string printable = printable_text(span.content);
    std::size_t bytes = 0;
    bool full = false;
    for (const Grapheme& g : graphemes(printable)) {
      // One column stays reserved for the "…". With room 5, "abcdefg" keeps "abcd" and puts the
      // mark in the fifth column. If a wide grapheme is what fails to fit, the mark follows the
      // text directly and a column after it may stay untouched.
      if (used + g.width > room - 1) {
        full = true;
        break;
      }
      used += g.width;
      // The end offset of the last grapheme that fits; this relies on `g.text` being a view into
      // `printable`.
      bytes = static_cast<std::size_t>(g.text.data() - printable.data()) + g.text.size();
    }
    x = set_string(Position{x, at.y}, std::string_view(printable).substr(0, bytes), last,
                   static_cast<std::uint16_t>(limit - x));
    if (full) break;
  }
  return set_string(Position{x, at.y}, "…", last, static_cast<std::uint16_t>(limit - x));
}

// Symbols and widths do not change, so wide graphemes need no breaking here, even at the edges.
void Buffer::set_style(Rect area, const Style& style) {
  const Rect target = area.intersection(area_);
  for (std::uint16_t y = target.y; y < target.bottom(); ++y) {
    for (std::uint16_t x = target.x; x < target.right(); ++x) cells_[index(Position{x, y})].apply(style);
  }
}

void Buffer::clear(Rect area) {
  const Rect target = area.intersection(area_);
  // An area with rows but no columns would otherwise reach the edge handling below with positions
  // outside it.
  if (target.empty()) return;
  for (std::uint16_t y = target.y; y < target.bottom(); ++y) {
    // A wide grapheme cut by the edge of the cleared area loses its other half too.
    break_wide_at(Position{target.x, y});
    break_wide_at(Position{static_cast<std::uint16_t>(target.right() - 1), y});
    for (std::uint16_t x = target.x; x < target.right(); ++x) cells_[index(Position{x, y})] = Cell{};
  }
}

// Unlike `put`, this replaces the old colours and attributes outright. Continuations are ignored
// because writing their wide cell creates them, and a wide cell in the last column is stored with
// width 1.
void Buffer::set_cell(Position p, const Cell& cell) {
  if (!area_.contains(p) || cell.is_continuation()) return;
  break_wide_at(p);
  const Position right{static_cast<std::uint16_t>(p.x + 1), p.y};
  const bool wide = cell.width == 2 && area_.contains(right);
  if (wide) break_wide_at(right);
  Cell& target = cells_[index(p)];
  target = cell;
  target.symbol.assign(capped(cell.symbol));
  target.width = wide ? 2 : 1;
  if (wide) {
    Cell& continuation = cells_[index(right)];
    continuation = target;
    continuation.symbol.clear();
    continuation.width = 0;
  }
}

// The updates point into `next`, not into this buffer, so `next` must stay unchanged until they
// are drawn.
std::vector<CellUpdate> Buffer::diff(const Buffer& next) const {
  if (next.area_ != area_) return next.all_cells();
  // A continuation cell differs from every other cell, so a wide grapheme
  // that appears, moves or goes always changes the cells it covered or
  // uncovered, and they are listed; the continuation itself never is.
  std::vector<CellUpdate> updates;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const Cell& now = next.cells_[i];
    if (now.is_continuation() || now == cells_[i]) continue;
    // Turns the flat index back into a position: in an area 10 wide starting at column 2, index 13
    // is column 5 of the second row. An empty buffer never gets here, so the width is not zero.
    const auto x = static_cast<std::uint16_t>(area_.x + i % area_.width);
    const auto y = static_cast<std::uint16_t>(area_.y + i / area_.width);
    updates.push_back(CellUpdate{Position{x, y}, &now});
  }
  return updates;
}

std::vector<CellUpdate> Buffer::all_cells() const {
  std::vector<CellUpdate> updates;
  updates.reserve(cells_.size());
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].is_continuation()) continue;
    const auto x = static_cast<std::uint16_t>(area_.x + i % area_.width);
    const auto y = static_cast<std::uint16_t>(area_.y + i / area_.width);
    updates.push_back(CellUpdate{Position{x, y}, &cells_[i]});
  }
  return updates;
}

// A continuation adds nothing, so a wide grapheme appears once and the text can hold fewer
// graphemes than the row has columns. A row outside the buffer gives an empty string.
std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += cells_[index(Position{x, y})].symbol;
  return out;
}

}  // namespace tolvar::tui::toolkit
