#pragma once

// Display rows of the chat area together with what selection, copy and
// search read of each row: its plain text without the status glyph that may
// lead it, and how much of the row that glyph took.

#include <cstdint>
#include <string>
#include <vector>

#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

// The selectable text of one row.
struct RowText {
  std::string text;         // the row's characters after its status glyph, trailing white space removed
  std::uint16_t cells = 0;  // display cells before `text` on the screen
  std::uint16_t chars = 0;  // characters before `text` in the row's spans
  bool operator==(const RowText&) const = default;
};

// Consecutive rows, e.g. the rows of one transcript entry.
struct RowBlock {
  std::vector<Spans> rows;
  std::vector<bool> continues;  // per row: true for a row produced by wrapping
  std::vector<RowText> texts;   // per row
};

// A leading status glyph (⋯ ⏺ ▎ ○ ● or a braille spinner frame) followed by
// a space is not part of the text: it and the spaces after it are cut, a
// text-presentation selector right after the glyph included.
RowText row_text(const Spans& row);

// Appends the rows of `lines` wrapped at `width`, with their texts.
void append_wrapped(RowBlock& block, const std::vector<IndentedLine>& lines, std::size_t width);

}  // namespace tolvar::tui::render
