#pragma once

// Text pages (the inspect commands' overlays) show plain lines, so a
// Markdown table in a page's text is laid out here as aligned columns, the
// way the chat shows one: padded cells, a rule under the header.

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::pages {

// The cells of one Markdown table row: the outer pipes dropped, split at
// every pipe that is neither escaped ("\|", kept as "|") nor inside a code
// span, each cell trimmed. Empty for a line that does not start with "|"
// after its indentation.
std::vector<std::string> markdown_row_cells(std::string_view line);

// The lines with every Markdown table (a header row, a delimiter row such as
// "|---|:-:|", then the body rows) replaced by its aligned lines; every other
// line as it was.
std::vector<std::string> align_page_tables(std::vector<std::string> lines);

}  // namespace tolvar::tui::pages
