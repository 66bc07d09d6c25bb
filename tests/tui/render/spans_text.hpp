#pragma once

// Reading rendered lines back in tests.

#include <string>
#include <vector>

#include "tui/render/row_wrap.hpp"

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

// The span of `line` whose text is exactly `content`, or null.
inline const toolkit::Span* find_span(const Spans& line, const std::string& content) {
  for (const auto& span : line) {
    if (span.content == content) return &span;
  }
  return nullptr;
}

}  // namespace tolvar::tui::render::testing
