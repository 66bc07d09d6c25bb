#pragma once

// A grid of cells covering one rectangle of the screen, the surface every
// widget draws on, and the difference between two of them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/toolkit/geometry.hpp"
#include "tui/toolkit/style.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::toolkit {

struct Cell {
  std::string symbol = " ";  // one grapheme cluster; empty in a continuation cell
  std::uint8_t width = 1;    // 1 or 2; 0 marks the second column of the wide grapheme to its left
  Color fg = Color::reset();
  Color bg = Color::reset();
  Modifier modifier;

  bool is_continuation() const noexcept { return width == 0; }
  Style style() const noexcept;
  // Lays `style` over the cell's colours and attributes.
  void apply(const Style& style) noexcept;
  bool operator==(const Cell&) const = default;
};

struct CellUpdate {
  Position position;
  const Cell* cell;  // points into the buffer that produced the update
};

class Buffer {
 public:
  // Every cell blank (a space in the default colours).
  explicit Buffer(Rect area = {});

  const Rect& area() const noexcept { return area_; }
  // The cell at `p`, or none outside the buffer.
  const Cell* cell(Position p) const noexcept;

  // Covers `area` with blank cells.
  void resize(Rect area);
  // Blanks every cell.
  void reset();

  // Writes `text` on row `at.y` from column `at.x`, grapheme by grapheme,
  // in `style` laid over each cell, and stops after `max_width` columns or at
  // the buffer's right edge. The text is made printable first. A wide
  // grapheme that would cross the limit is not drawn and its first column is
  // blanked in `style` instead; a zero-width grapheme joins the cell to its
  // left. Returns the column after the last cell written (`at.x` when the
  // row lies outside the buffer).
  std::uint16_t set_string(Position at, std::string_view text, const Style& style,
                           std::uint16_t max_width = UINT16_MAX);
  std::uint16_t set_span(Position at, const Span& span, std::uint16_t max_width = UINT16_MAX);
  // The spans in turn, each in the line's style with its own laid over it.
  // A line wider than its room (spaces at its end aside) is cut with "…" in
  // the last column, in the style of the span it cut.
  std::uint16_t set_line(Position at, const Line& line, std::uint16_t max_width = UINT16_MAX);
  // Lays `style` over every cell of `area` inside the buffer.
  void set_style(Rect area, const Style& style);
  // Blanks every cell of `area` inside the buffer.
  void clear(Rect area);

  // Puts `cell` at `p` the way a terminal prints it: a wide cell also takes
  // its right neighbour, and a wide grapheme that loses one of its columns
  // is blanked. For screen models; widgets use set_string.
  void set_cell(Position p, const Cell& cell);

  // The updates that turn a screen showing this buffer into one showing
  // `next` (same area): the changed cells, left to right and top to bottom,
  // plus the cells a changed wide grapheme uncovered. Continuation cells are
  // never listed; the wide cell before them covers them.
  std::vector<CellUpdate> diff(const Buffer& next) const;
  // Every cell but the continuations, for a full repaint.
  std::vector<CellUpdate> all_cells() const;

  // The symbols of one row, concatenated (for tests and plain-text dumps).
  std::string row_text(std::uint16_t y) const;

 private:
  std::size_t index(Position p) const noexcept {
    return static_cast<std::size_t>(p.y - area_.y) * area_.width + (p.x - area_.x);
  }
  // Blanks the other half of the wide grapheme that `p` belongs to, before
  // `p` is overwritten.
  void break_wide_at(Position p);
  void put(Position p, std::string_view grapheme, std::uint8_t width, const Style& style);
  void append_to_left(Position p, std::string_view mark);

  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace tolvar::tui::toolkit
