#include "tui/toolkit/wrap.hpp"

#include <algorithm>

#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {

namespace {

constexpr std::string_view kEllipsis = "…";

bool is_space(std::string_view grapheme) { return grapheme == " " || grapheme == "\u3000"; }

}  // namespace

std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, std::size_t width, bool trim) {
  width = std::max<std::size_t>(width, 1);
  using Row = std::vector<std::size_t>;
  std::vector<Row> rows;
  Row current;
  std::size_t current_width = 0;
  Row spaces;  // spaces seen since the last word, not placed yet
  std::size_t spaces_width = 0;
  const auto finish = [&] {
    rows.push_back(std::move(current));
    current.clear();
    current_width = 0;
  };
  const auto append = [&](std::size_t k) {
    current.push_back(k);
    current_width += units[k].width;
  };
  const auto place_spaces_that_fit = [&] {
    for (std::size_t s : spaces) {
      if (current_width + units[s].width > width) break;
      append(s);
    }
  };

  std::size_t i = 0;
  while (i < units.size()) {
    if (units[i].space) {
      spaces.push_back(i);
      spaces_width += units[i].width;
      ++i;
      continue;
    }
    // A word: a run of units that are neither spaces nor wide; a wide unit
    // is a word of its own.
    std::size_t end = i + 1;
    if (units[i].width < 2) {
      while (end < units.size() && !units[end].space && units[end].width < 2) ++end;
    }
    std::size_t word_width = 0;
    for (std::size_t k = i; k < end; ++k) word_width += units[k].width;
    const bool row_started_by_wrap = !rows.empty() && current.empty();

    if (current_width + spaces_width + word_width <= width) {
      if (!(trim && row_started_by_wrap)) for (std::size_t s : spaces) append(s);
      for (std::size_t k = i; k < end; ++k) append(k);
    } else if (word_width <= width) {
      if (!current.empty()) finish();
      if (!trim && spaces_width + word_width <= width) for (std::size_t s : spaces) append(s);
      for (std::size_t k = i; k < end; ++k) append(k);
    } else {
      // Longer than a row: it starts here and breaks between graphemes.
      if (!(trim && row_started_by_wrap)) place_spaces_that_fit();
      for (std::size_t k = i; k < end; ++k) {
        if (current_width + units[k].width > width && !current.empty()) finish();
        append(k);
      }
    }
    spaces.clear();
    spaces_width = 0;
    i = end;
  }
  const bool row_started_by_wrap = !rows.empty() && current.empty();
  if (!(trim && row_started_by_wrap)) place_spaces_that_fit();
  rows.push_back(std::move(current));
  return rows;
}

std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = printable_text(text.substr(start, end - start));
    const std::vector<Grapheme> pieces = graphemes(line);
    std::vector<WrapUnit> units;
    units.reserve(pieces.size());
    for (const Grapheme& g : pieces) units.push_back(WrapUnit{g.width, is_space(g.text)});
    for (const std::vector<std::size_t>& row : wrap_units(units, width, true)) {
      std::string shown;
      for (std::size_t k : row) shown.append(pieces[k].text);
      out.push_back(std::move(shown));
    }
    start = end + 1;
  }
  return out;
}

std::string fit_width(std::string_view text, std::size_t width) {
  const std::string line = printable_text(text);
  if (display_width(line) <= width) return line;
  if (width == 0) return {};
  std::string out;
  std::size_t used = 0;
  for (const Grapheme& g : graphemes(line)) {
    if (used + g.width + 1 > width) break;  // one column stays for the ellipsis
    out.append(g.text);
    used += g.width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.append(kEllipsis);
  return out;
}

}  // namespace tolvar::tui::toolkit
