#include "tui/toolkit/paragraph.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/wrap.hpp"

namespace tolvar::tui::toolkit {

namespace {

struct Piece {
  std::string_view text;  // one grapheme, in the line's printable storage
  std::uint8_t width;
  std::size_t span;       // index of the span it came from
  bool space;
};

// The graphemes of a line with the span each came from. `storage` keeps the
// printable copies the pieces point into.
std::vector<Piece> pieces_of(const Line& line, std::vector<std::string>& storage) {
  storage.clear();
  // Reserved up front: the pieces point into these strings, which must not
  // move (a short string lives inside its object).
  storage.reserve(line.spans.size());
  std::vector<Piece> out;
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    storage.push_back(printable_text(line.spans[i].content));
    for (const Grapheme& g : graphemes(storage.back())) {
      out.push_back(Piece{g.text, g.width, i, g.text == " " || g.text == "\u3000"});
    }
  }
  return out;
}

using Row = std::vector<Piece>;


// Word wrap of one line into rows at most `width` columns wide.
std::vector<Row> wrap_line(const std::vector<Piece>& pieces, std::size_t width, bool trim) {
  std::vector<WrapUnit> units;
  units.reserve(pieces.size());
  for (const Piece& p : pieces)
    units.push_back(WrapUnit{p.width, p.space, is_closing_punctuation(p.text), bracket_of(p.text)});
  std::vector<Row> rows;
  for (const std::vector<std::size_t>& indices : wrap_units(units, width, trim)) {
    Row row;
    row.reserve(indices.size());
    for (std::size_t k : indices) row.push_back(pieces[k]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A row back as a line: neighbouring pieces of one span joined again.
Line line_of(const Row& row, const Line& source) {
  Line out;
  out.style = source.style;
  out.alignment = source.alignment;
  std::size_t last_span = static_cast<std::size_t>(-1);
  for (const Piece& p : row) {
    if (p.span != last_span) {
      out.spans.emplace_back(std::string(), source.spans[p.span].style);
      last_span = p.span;
    }
    out.spans.back().content.append(p.text);
  }
  return out;
}

}  // namespace

std::size_t Paragraph::row_count(std::uint16_t width) const {
  if (!wrap) return text.lines.size();
  std::size_t rows = 0;
  std::vector<std::string> storage;
  for (const Line& line : text.lines) {
    rows += wrap_line(pieces_of(line, storage), std::max<std::uint16_t>(width, 1), wrap->trim).size();
  }
  return rows;
}

void Paragraph::render(Rect area, Buffer& buffer) const {
  area = area.intersection(buffer.area());
  if (area.empty()) return;
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  if (inner.empty()) return;

  std::size_t skip = scroll;
  std::uint16_t y = inner.y;
  const auto draw_row = [&](const Line& row) {
    Line styled = row;
    styled.style = text.style.patch(row.style);
    const std::size_t width = styled.width();
    const Alignment how = row.alignment.value_or(alignment);
    std::uint16_t x = inner.x;
    if (width < inner.width) {
      const auto spare = static_cast<std::uint16_t>(inner.width - width);
      if (how == Alignment::Center) x = static_cast<std::uint16_t>(x + spare / 2);
      if (how == Alignment::Right) x = static_cast<std::uint16_t>(x + spare);
    }
    buffer.set_line(Position{x, y}, styled, static_cast<std::uint16_t>(inner.right() - x));
    ++y;
  };

  std::vector<std::string> storage;
  for (const Line& line : text.lines) {
    if (y >= inner.bottom()) break;
    if (!wrap) {
      if (skip > 0) {
        --skip;
        continue;
      }
      draw_row(line);
      continue;
    }
    for (const Row& row : wrap_line(pieces_of(line, storage), inner.width, wrap->trim)) {
      if (y >= inner.bottom()) break;
      if (skip > 0) {
        --skip;
        continue;
      }
      draw_row(line_of(row, line));
    }
  }
}

}  // namespace tolvar::tui::toolkit
