#pragma once

// Turning styled logical lines into display rows of one terminal row each,
// by the toolkit's one wrapping rule (tui/toolkit/wrap): breaks between
// words by display width, between characters for wide text and over-long
// words; a hanging indent (optionally led by a coloured bar) on every
// continuation row, and an optional background fill to the full width.

#include <cstddef>
#include <optional>
#include <vector>

#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

using Spans = std::vector<toolkit::Span>;

// One logical line to wrap.
struct IndentedLine {
  Spans line;
  std::size_t indent = 0;                       // columns every continuation row starts with
  std::optional<toolkit::Color> indent_color;   // a "▎" bar at the start of the indent
  std::optional<toolkit::Color> fill;           // background padding every row to the width
  bool operator==(const IndentedLine&) const = default;
};

struct WrappedRows {
  std::vector<Spans> rows;
  std::vector<bool> continues;  // per row: false for a line's first row
};

// The rows of one line at `width` columns (at least 1). Control characters
// are dropped and a tab becomes one space; an empty line gives one row.
std::vector<Spans> wrap_spans(const Spans& spans, std::size_t width, std::size_t indent,
                              std::optional<toolkit::Color> indent_color, std::optional<toolkit::Color> fill);

// The rows of every line in order, with their continuation flags.
WrappedRows wrap_indented_lines(const std::vector<IndentedLine>& lines, std::size_t width);

}  // namespace tolvar::tui::render
