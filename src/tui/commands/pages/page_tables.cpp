/*
 * Lays Markdown tables found in plain text lines out as aligned text. One forward pass looks for a
 * header row with a delimiter row directly below it, gathers the body rows up to the first line
 * that is not a row, and has the shared table renderer do the layout. The same row splitter judges
 * header, delimiter and body, so they agree on what a cell is. Lines outside a table pass through
 * unchanged and in order.
 */
#include "tui/commands/pages/page_tables.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"
#include "tui/render/markdown_table.hpp"

namespace tolvar::tui::pages {

namespace {

using render::ColumnAlign;

std::string_view leading_indent(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return line.substr(0, first == std::string_view::npos ? line.size() : first);
}

// The column alignments a delimiter row declares; none when the line is not
// one (every cell dashes with optional colons at the ends).
std::optional<std::vector<ColumnAlign>> delimiter_row(std::string_view line) {
  // The cells arrive trimmed, so spaces around the dashes do not matter. Each colon is stripped
  // before the dash test: ":-:" leaves "-" and gives Center, "--:" gives Right, while ":" alone
  // leaves nothing and rejects the whole row.
  const std::vector<std::string> cells = markdown_row_cells(line);
  if (cells.empty()) return std::nullopt;
  std::vector<ColumnAlign> alignments;
  for (const std::string& cell : cells) {
    std::string_view body = cell;
    const bool left = body.starts_with(':');
    if (left) body.remove_prefix(1);
    const bool right = body.ends_with(':');
    if (right) body.remove_suffix(1);
    if (body.empty() || body.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
    alignments.push_back(left && right ? ColumnAlign::Center : right ? ColumnAlign::Right
                                                            : left   ? ColumnAlign::Left
                                                                     : ColumnAlign::None);
  }
  return alignments;
}

std::vector<render::Spans> cells_as_spans(const std::vector<std::string>& cells) {
  std::vector<render::Spans> row;
  row.reserve(cells.size());
  for (const std::string& cell : cells) row.push_back(render::Spans{toolkit::Span(cell)});
  return row;
}

// The table's lines as plain text, each under the table's own indentation.
void append_table(std::vector<std::string>& out, const render::MarkdownTable& table, std::string_view indent) {
  // Only the text of each span is kept, so the default theme's styling never reaches the page. The
  // padding after the last column is trimmed off.
  for (const render::Spans& spans : render::table_lines(table, 0, 0, render::Theme{})) {
    std::string line(indent);
    for (const toolkit::Span& span : spans) line += span.content;
    out.push_back(std::string(text::trim_end(line)));
  }
}

}  // namespace

std::vector<std::string> markdown_row_cells(std::string_view line) {
  std::string_view rest = text::trim(line);
  if (!rest.starts_with('|')) return {};
  rest.remove_prefix(1);
  std::vector<std::string> cells;
  std::string cell;
  bool in_code = false;
  bool closed = false;  // the last cell ended at a pipe
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // This test must come before the plain pipe test, or an escaped pipe would split the cell. It
    // holds inside a code span too.
    if (c == '\\' && i + 1 < rest.size() && rest[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '`') {
      in_code = !in_code;
      cell += c;
    } else if (c == '|' && !in_code) {
      cells.emplace_back(text::trim(cell));
      cell.clear();
      closed = true;
      continue;
    } else {
      cell += c;
    }
    closed = false;
  }
  // "| a | b |" ends at a pipe and gives two cells; "| a | b" leaves "b" open, and it is added
  // here. A lone "|" gives one empty cell, so an empty result still means "not a row".
  if (!closed || !text::trim(cell).empty()) cells.emplace_back(text::trim(cell));
  return cells;
}

std::vector<std::string> align_page_tables(std::vector<std::string> lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::vector<std::string> header = markdown_row_cells(lines[i]);
    const std::optional<std::vector<ColumnAlign>> alignments =
        header.empty() || i + 1 >= lines.size() ? std::nullopt : delimiter_row(lines[i + 1]);
    if (!alignments) {
      // Moving the line out is fine because the header cells are copies and the next turn reads
      // only later lines.
      out.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    render::MarkdownTable table;
    table.alignments = *alignments;
    table.rows.push_back(cells_as_spans(header));
    const std::string indent(leading_indent(lines[i]));
    std::size_t next = i + 2;
    for (; next < lines.size(); ++next) {
      const std::vector<std::string> cells = markdown_row_cells(lines[next]);
      if (cells.empty()) break;
      table.rows.push_back(cells_as_spans(cells));
    }
    append_table(out, table, indent);
    // The line that ended the table is examined next. As `next` starts at i + 2, the loop always
    // advances.
    i = next;
  }
  return out;
}

}  // namespace tolvar::tui::pages
