/*
 * Wraps indented lines into rows and stores beside each row its plain text without a leading
 * status glyph. append_wrapped does the wrapping and calls row_text for each row; the texts, rows
 * and continues of a RowBlock grow together, so one index fits all three.
 */
#include "tui/render/row_block.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/render/text_measure.hpp"

namespace tolvar::tui::render {

namespace {

bool is_status_glyph(char32_t cp) noexcept {
  return cp == U'⋯' || cp == U'⏺' || cp == U'▎' || cp == U'○' || cp == U'●' || (cp >= 0x2800 && cp <= 0x28FF);
}

constexpr char32_t kTextPresentation = 0xFE0E;

}  // namespace

RowText row_text(const Spans& row) {
  RowText out;
  for (const toolkit::Span& span : row) out.text += span.content;
  std::size_t pos = 0;
  const char32_t glyph = out.text.empty() ? U'\0' : text::next_code_point(out.text, pos);
  if (is_status_glyph(glyph)) {
    std::size_t after = pos;
    std::uint16_t chars = 1;
    if (after < out.text.size()) {
      // Probes on a copy of the position, so a code point other than the selector is left in the
      // text. The selector adds to chars but not to cells.
      std::size_t probe = after;
      if (text::next_code_point(out.text, probe) == kTextPresentation) {
        after = probe;
        ++chars;
      }
    }
    // A glyph not followed by a space stays part of the text. With two spaces after it, chars is 3
    // and cells is the glyph's width plus 2.
    if (after < out.text.size() && out.text[after] == ' ') {
      std::size_t spaces = 0;
      while (after + spaces < out.text.size() && out.text[after + spaces] == ' ') ++spaces;
      out.cells = static_cast<std::uint16_t>(std::min<std::size_t>(char_display_width(glyph) + spaces, 65535));
      out.chars = static_cast<std::uint16_t>(std::min<std::size_t>(chars + spaces, 65535));
      out.text.erase(0, after + spaces);
    }
  }
  out.text.resize(text::trim_end(out.text).size());
  return out;
}

void append_wrapped(RowBlock& block, const std::vector<IndentedLine>& lines, std::size_t width) {
  WrappedRows wrapped = wrap_indented_lines(lines, width);
  for (std::size_t i = 0; i < wrapped.rows.size(); ++i) {
    // Must come before the next line, which moves the row away.
    block.texts.push_back(row_text(wrapped.rows[i]));
    block.rows.push_back(std::move(wrapped.rows[i]));
    block.continues.push_back(wrapped.continues[i]);
  }
}

}  // namespace tolvar::tui::render
