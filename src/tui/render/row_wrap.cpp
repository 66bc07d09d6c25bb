/*
 * Flattens a line's styled spans to one record per code point, lets the toolkit choose the breaks,
 * and rebuilds spans from the result. The wrap units and the characters are parallel arrays, so
 * the indexes the toolkit returns select characters directly. RowBuilder needs a fixed order of
 * calls: push for a row's characters, start_continuation between rows, then one finish_row before
 * take.
 */
#include "tui/render/row_wrap.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/wrap.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Color;
using toolkit::Span;
using toolkit::Style;

struct StyledChar {
  char32_t code_point;
  int width;
  std::size_t style;  // index into the source spans
};

// The tab is exempt because flatten turns it into a space. A line feed counts as a control and
// starts no row: "a\nb" comes out as "ab".
bool is_dropped_control(char32_t c) noexcept {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

std::vector<StyledChar> flatten(const Spans& spans) {
  std::vector<StyledChar> out;
  for (std::size_t index = 0; index < spans.size(); ++index) {
    const std::string& content = spans[index].content;
    // Invalid UTF-8 is decoded into a copy; otherwise `valid` stays empty and the span's own bytes
    // are read without copying.
    const std::string valid = text::is_valid_utf8(content) ? std::string() : text::decode_utf8_lossy(content);
    const std::string_view source = valid.empty() ? std::string_view(content) : std::string_view(valid);
    std::size_t pos = 0;
    while (pos < source.size()) {
      char32_t c = text::next_code_point(source, pos);
      if (is_dropped_control(c)) continue;
      if (c == U'\t') c = U' ';
      out.push_back({c, toolkit::char_width(c), index});
    }
  }
  return out;
}

// Builds the rows of one logical line.
class RowBuilder {
 public:
  // Needs a width of at least 1, or width - 1 wraps around. The clamp leaves one column for text:
  // width 10 with indent 20 gives indent 9. The source spans are held by reference and must
  // outlive the builder.
  RowBuilder(const Spans& source, std::size_t width, std::size_t indent, std::optional<Color> indent_color,
             std::optional<Color> fill)
      : source_(source), width_(width), indent_(std::min(indent, width - 1)), indent_color_(indent_color), fill_(fill) {}

  std::size_t usable() const noexcept { return std::max<std::size_t>(1, width_ - indent_); }

  void push(const StyledChar& c) {
    const Style& style = source_[c.style].style;
    // open_run_ is false at the start of a row, where row_ may be empty or hold just the indent.
    // Without it, back() could be called on an empty row, or text could join an indent span of
    // equal style.
    if (!open_run_ || row_.back().style != style) {
      row_.emplace_back(std::string(), style);
      open_run_ = true;
    }
    text::append_utf8(row_.back().content, c.code_point);
    col_ += static_cast<std::size_t>(c.width);
  }

  void finish_row() {
    // With width 10 and col_ 7, three spaces are added. The comparison also stops the subtraction
    // from wrapping when a wide character overshoots a very narrow row.
    if (fill_ && col_ < width_) {
      row_.emplace_back(std::string(width_ - col_, ' '), toolkit::bg(*fill_));
    }
    rows_.push_back(merge_zero_width(std::move(row_)));
    row_.clear();
    open_run_ = false;
  }

  void start_continuation() {
    finish_row();
    // The indent counts as used columns, so the fill does not pad past the width.
    col_ = indent_;
    if (indent_ == 0) return;
    if (indent_color_) {
      row_.emplace_back("▎", toolkit::fg(*indent_color_));
      if (indent_ > 1) row_.emplace_back(std::string(indent_ - 1, ' '));
    } else {
      row_.emplace_back(std::string(indent_, ' '));
    }
  }

  std::vector<Spans> take() { return std::move(rows_); }

 private:
  // A span of zero display width (combining marks and the like) joins the
  // span before it, which keeps its own style.
  static Spans merge_zero_width(Spans row) {
    Spans out;
    for (Span& span : row) {
      if (!out.empty() && !span.content.empty() && toolkit::display_width(span.content) == 0) {
        out.back().content += span.content;
        continue;
      }
      out.push_back(std::move(span));
    }
    return out;
  }

  const Spans& source_;
  std::size_t width_;
  std::size_t indent_;
  std::optional<Color> indent_color_;
  std::optional<Color> fill_;
  Spans row_;
  std::vector<Spans> rows_;
  std::size_t col_ = 0;
  bool open_run_ = false;  // the last span of the row takes further characters
};

}  // namespace

std::vector<Spans> wrap_spans(const Spans& spans, std::size_t width, std::size_t indent,
                              std::optional<Color> indent_color, std::optional<Color> fill) {
  width = std::max<std::size_t>(width, 1);
  const std::vector<StyledChar> chars = flatten(spans);
  RowBuilder rows(spans, width, indent, indent_color, fill);
  // The toolkit's one wrapping rule decides the breaks; continuation rows
  // are narrower by the indent, and a space that fits stays at the end of
  // its row, so the rows joined again read as the line did.
  std::vector<toolkit::WrapUnit> units;
  units.reserve(chars.size());
  for (const StyledChar& c : chars) {
    units.push_back(toolkit::WrapUnit{static_cast<std::uint8_t>(std::max(c.width, 0)), c.code_point == U' ',
                                      toolkit::is_closing_punctuation(c.code_point),
                                      toolkit::bracket_of(c.code_point)});
  }
  // The first row has the full width and later ones lose the indent: width 10 with indent 2 gives
  // 10, then 8.
  const auto placed = toolkit::wrap_units(units, toolkit::WrapWidths{width, rows.usable()}, toolkit::BreakSpaces::Hang);
  for (std::size_t r = 0; r < placed.size(); ++r) {
    if (r > 0) rows.start_continuation();
    for (std::size_t k : placed[r]) rows.push(chars[k]);
  }
  // The last row is closed outside the loop, so a line without characters still yields one row,
  // filled if asked.
  rows.finish_row();
  return rows.take();
}

WrappedRows wrap_indented_lines(const std::vector<IndentedLine>& lines, std::size_t width) {
  WrappedRows out;
  for (const IndentedLine& line : lines) {
    std::vector<Spans> rows = wrap_spans(line.line, width, line.indent, line.indent_color, line.fill);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out.rows.push_back(std::move(rows[r]));
      // Pushed together with the row, so both vectors share indexes; a line of three rows gives
      // false, true, true.
      out.continues.push_back(r > 0);
    }
  }
  return out;
}

}  // namespace tolvar::tui::render
