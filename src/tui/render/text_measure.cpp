#include "tui/render/text_measure.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/wrap.hpp"

namespace tolvar::tui {

namespace {

constexpr std::uint64_t kMax16 = std::numeric_limits<std::uint16_t>::max();

std::uint16_t saturate(std::uint64_t value) noexcept { return static_cast<std::uint16_t>(std::min(value, kMax16)); }

// Decodes one character at a time; invalid bytes read as U+FFFD.
class CharWalk {
 public:
  explicit CharWalk(std::string_view text) : text_(text) {}
  bool done() const noexcept { return pos_ >= text_.size(); }
  std::size_t pos() const noexcept { return pos_; }
  char32_t next() noexcept { return text::next_code_point(text_, pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct CodePoint {
  std::size_t begin = 0;  // byte offsets in the text
  std::size_t end = 0;
  char32_t value = 0;
};

struct Cell {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};

// Where every character of a text is drawn when it wraps at a width: the
// toolkit's one wrapping rule on each line between line feeds, keeping
// every character (the spaces at a break end their row, one of them on the
// cell just past its width), so each cursor position has a cell of its
// own, at most one past the width. A line feed stands at the end of its
// row. Every function here reads this one layout, so the drawing, the
// cursor and the mouse agree to the column.
struct Layout {
  std::vector<CodePoint> chars;
  std::vector<Cell> cells;  // one per character
  Cell end;                 // where a cursor past the last character stands
  std::uint64_t rows = 1;
};

Layout lay_out(std::string_view text, std::uint16_t width) {
  Layout layout;
  CharWalk walk(text);
  while (!walk.done()) {
    const std::size_t begin = walk.pos();
    const char32_t cp = walk.next();
    layout.chars.push_back({begin, walk.pos(), cp});
  }
  layout.cells.resize(layout.chars.size());
  const std::size_t columns = std::max<std::size_t>(width, 1);
  std::uint64_t row = 0;
  std::size_t line = 0;
  while (true) {
    std::size_t line_end = line;
    while (line_end < layout.chars.size() && layout.chars[line_end].value != U'\n') ++line_end;
    std::vector<toolkit::WrapUnit> units;
    units.reserve(line_end - line);
    for (std::size_t i = line; i < line_end; ++i) {
      const char32_t cp = layout.chars[i].value;
      units.push_back({static_cast<std::uint8_t>(char_display_width(cp)), cp == U' ' || cp == U'\u3000'});
    }
    const auto placed = toolkit::wrap_units(units, toolkit::WrapWidths{columns, columns}, toolkit::BreakSpaces::Keep);
    std::uint64_t column = 0;
    bool space_hangs = false;  // the line's last unit is a space on the cell past the width
    for (std::size_t r = 0; r < placed.size(); ++r) {
      column = 0;
      for (std::size_t k : placed[r]) {
        layout.cells[line + k] = {row + r, column};
        space_hangs = units[k].space && column >= columns;
        column += units[k].width;
      }
    }
    row += placed.size() - 1;
    // What follows the line stands just past its last character, unless a
    // space already hangs on the cell past the width: then on a row of its
    // own, so it is never drawn on that space's cell.
    if (space_hangs) {
      ++row;
      column = 0;
    }
    if (line_end == layout.chars.size()) {
      layout.end = {row, column};
      break;
    }
    layout.cells[line_end] = {row, column};  // the line feed ends its row
    ++row;
    line = line_end + 1;
  }
  layout.rows = row + 1;
  return layout;
}

// Where a cursor after the first `count` characters stands: on the cell of
// the character after it, or just past the last one.
Cell cursor_cell(const Layout& layout, std::size_t count) {
  return count < layout.chars.size() ? layout.cells[count] : layout.end;
}

}  // namespace

int char_display_width(char32_t code_point) noexcept { return toolkit::char_width(code_point); }

std::uint16_t text_display_width(std::string_view text) { return saturate(toolkit::display_width(text)); }

std::vector<std::string> wrap_lines(std::string_view text, std::uint16_t width) {
  const Layout layout = lay_out(text, width);
  std::vector<std::string> lines(layout.rows);
  for (std::size_t i = 0; i < layout.chars.size(); ++i) {
    const CodePoint& c = layout.chars[i];
    if (c.value == U'\n') continue;
    std::string& line = lines[layout.cells[i].row];
    if (c.value == 0xFFFD) text::append_utf8(line, c.value);  // keeps the line valid UTF-8
    else line.append(text, c.begin, c.end - c.begin);
  }
  return lines;
}

std::uint16_t wrapped_rows(std::string_view text, std::uint16_t width) { return saturate(lay_out(text, width).rows); }

WrappedPos wrapped_cursor_pos(std::string_view text, std::size_t cursor_chars, std::uint16_t width) {
  const Cell cell = cursor_cell(lay_out(text, width), cursor_chars);
  return {saturate(cell.row), saturate(cell.column)};
}

std::size_t char_index_at_row_col(std::string_view text, std::size_t row, std::size_t column, std::uint16_t width) {
  const Layout layout = lay_out(text, width);
  for (std::size_t i = 0; i < layout.chars.size(); ++i) {
    const Cell cell = layout.cells[i];
    // The first character at or past the column; a row that ends first
    // gives its line feed, or the first character of the row after it.
    if (cell.row == row && (cell.column >= column || layout.chars[i].value == U'\n')) return i;
    if (cell.row > row) return i;
  }
  return layout.chars.size();
}

std::string_view truncate_to_width(std::string_view text, std::size_t columns) {
  std::uint64_t sum = 0;
  CharWalk walk(text);
  while (!walk.done()) {
    const std::size_t start = walk.pos();
    sum += static_cast<std::uint64_t>(char_display_width(walk.next()));
    if (sum > columns) return text.substr(0, start);
  }
  return text;
}

}  // namespace tolvar::tui
