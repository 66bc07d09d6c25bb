#pragma once

// Styled text: a span is a run of text in one style, a line a row of spans,
// a text a list of lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/toolkit/style.hpp"

namespace tolvar::tui::toolkit {

enum class Alignment : std::uint8_t { Left, Center, Right };

// Spans, lines and texts convert implicitly from strings and from each
// other, so a caller writes Line({Span("a", style), "b"}) or Text({"x", "y"}).

struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string text, Style span_style = {}) : content(std::move(text)), style(span_style) {}
  Span(const char* text, Style span_style = {}) : content(text), style(span_style) {}

  // Cells the content takes once made printable (grapheme by grapheme).
  std::size_t width() const;
};

struct Line {
  std::vector<Span> spans;
  Style style;                         // laid under every span of the line
  std::optional<Alignment> alignment;  // the widget's alignment when unset

  Line() = default;
  Line(std::vector<Span> line_spans) : spans(std::move(line_spans)) {}
  Line(Span span) { spans.push_back(std::move(span)); }
  Line(std::string text, Style span_style = {}) : Line(Span(std::move(text), span_style)) {}
  Line(const char* text, Style span_style = {}) : Line(Span(text, span_style)) {}

  Line& aligned(Alignment how) {
    alignment = how;
    return *this;
  }
  std::size_t width() const;
};

struct Text {
  std::vector<Line> lines;
  Style style;  // laid under every line

  Text() = default;
  Text(std::vector<Line> text_lines) : lines(std::move(text_lines)) {}
  // One line per line of `text` (split at "\n"; a "\r" before it is dropped).
  static Text raw(std::string_view text, Style style = {});

  std::size_t height() const { return lines.size(); }
};

}  // namespace tolvar::tui::toolkit
