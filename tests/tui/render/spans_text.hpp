#pragma once

// Reading rendered lines back in tests.

#include <string>
#include <vector>

#include "tui/render/row_wrap.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render::testing {

inline std::string joined(const Spans& spans) {
  std::string out;
  for (const auto& span : spans) out += span.content;
  return out;
}

inline std::vector<std::string> texts(const std::vector<Spans>& lines) {
  std::vector<std::string> out;
  for (const Spans& line : lines) out.push_back(joined(line));
  return out;
}

inline std::vector<std::string> texts(const std::vector<IndentedLine>& lines) {
  std::vector<std::string> out;
  for (const IndentedLine& line : lines) out.push_back(joined(line.line));
  return out;
}

// The text of a toolkit line, and of each of `lines`.
inline std::string line_text(const toolkit::Line& line) {
  std::string out;
  for (const auto& span : line.spans) out += span.content;
  return out;
}

inline std::vector<std::string> line_texts(const std::vector<toolkit::Line>& lines) {
  std::vector<std::string> out;
  for (const toolkit::Line& line : lines) out.push_back(line_text(line));
  return out;
}

// The span of `line` whose text is exactly `content`, or null.
inline const toolkit::Span* find_span(const Spans& line, const std::string& content) {
  for (const auto& span : line) {
    if (span.content == content) return &span;
  }
  return nullptr;
}

}  // namespace tolvar::tui::render::testing
