#pragma once

// Markdown (CommonMark with tables, strikethrough and task lists) to styled
// logical lines for the transcript: headings, emphasis, inline code, links
// with their targets, quotes with bars, nested lists with their markers,
// framed code blocks, tables laid out by display width, rules and bare web
// addresses. Lines are not wrapped here; only tables depend on the width.

#include <cstddef>
#include <string_view>
#include <vector>

#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

struct MarkdownOptions {
  Theme theme;
  std::size_t render_width = 0;  // columns for tables; 0 = unknown, never shrink
};

std::vector<Spans> markdown_to_lines(std::string_view markdown, const MarkdownOptions& options);

// One source line as the plain-text fallback shows it: empty for a blank
// line, else a one-column margin and the line in `color`.
Spans plain_line(std::string_view line, toolkit::Color color);

// A line whose spans hold only white space (or no spans at all).
bool is_blank_line(const Spans& line);

// The label of item `number` of an ordered list at `depth_index` (the list
// depth less one): decimal, then letters, then roman numerals, with a ".".
std::string list_label(std::size_t depth_index, std::uint64_t number);

}  // namespace tolvar::tui::render
