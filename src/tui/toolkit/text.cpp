/*
 * Measures styled text in terminal columns and splits raw strings into lines; a line's width is
 * the sum of its spans, each segmented into graphemes on its own.
 */
#include "tui/toolkit/text.hpp"

#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {

std::size_t Span::width() const {
  const std::string printable = printable_text(content);
  std::size_t total = 0;
  for (const Grapheme& g : graphemes(printable)) total += g.width;
  return total;
}

std::size_t Line::width() const {
  std::size_t total = 0;
  for (const Span& span : spans) total += span.width();
  return total;
}

Text Text::raw(std::string_view text, Style style) {
  Text out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.lines.emplace_back(std::string(line), style);
    // Leaving only after the last piece is stored gives "" one empty line and "a\n" two, the
    // second empty.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace tolvar::tui::toolkit
