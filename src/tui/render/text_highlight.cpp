/*
 * Lays a style over a range of characters by cutting spans where the range begins or ends.
 * highlight_selection turns a range over lines into one character range per line and hands each to
 * highlight_line_range; the colour overloads wrap the colour in a style and forward.
 */
#include "tui/render/text_highlight.hpp"

#include <string>

#include "core/text.hpp"

namespace tolvar::tui::render {

namespace {

void push_piece(Spans& out, std::string piece, const toolkit::Style& style) {
  if (!piece.empty()) out.emplace_back(std::move(piece), style);
}

}  // namespace

Spans highlight_line_range(const Spans& line, std::size_t start, std::size_t end, toolkit::Color background) {
  return highlight_line_range(line, start, end, toolkit::bg(background));
}

Spans highlight_line_range(const Spans& line, std::size_t start, std::size_t end, const toolkit::Style& mark) {
  Spans out;
  std::size_t index = 0;
  for (const toolkit::Span& span : line) {
    const toolkit::Style marked = span.style.patch(mark);
    std::string piece;
    bool inside = index >= start && index < end;
    std::size_t pos = 0;
    while (pos < span.content.size()) {
      const std::size_t from = pos;
      text::next_code_point(span.content, pos);
      // The span is cut only where this flips: with start 1 and end 3, "abcd" gives "a", "bc" and
      // "d", the middle one marked. `index` runs on, so the next span begins at character 4.
      const bool now_inside = index >= start && index < end;
      if (now_inside != inside) {
        push_piece(out, std::move(piece), inside ? marked : span.style);
        piece.clear();
        inside = now_inside;
      }
      piece.append(span.content, from, pos - from);
      ++index;
    }
    push_piece(out, std::move(piece), inside ? marked : span.style);
  }
  return out;
}

void highlight_selection(std::vector<Spans>& lines, const LineRange& range, toolkit::Color background) {
  highlight_selection(lines, range, toolkit::bg(background));
}

void highlight_selection(std::vector<Spans>& lines, const LineRange& range, const toolkit::Style& mark) {
  // The end line is visited too; with an end_char of 0 nothing on it is marked.
  for (std::size_t line = range.start_line; line <= range.end_line && line < lines.size(); ++line) {
    const std::size_t from = line == range.start_line ? range.start_char : 0;
    const std::size_t to = line == range.end_line ? range.end_char : kLineEnd;
    lines[line] = highlight_line_range(lines[line], from, to, mark);
  }
}

}  // namespace tolvar::tui::render
