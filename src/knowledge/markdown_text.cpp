/*
 * Small view-based helpers that trim, classify and unquote a line without copying it, so each
 * returned view lives only as long as the caller's text.
 */
#include "knowledge/markdown_text.hpp"

#include <cstddef>

#include "core/text.hpp"

namespace tolvar::knowledge {

std::string_view trim_start(std::string_view text) noexcept {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return text.substr(text.size());
  // trim() returns a view into `text`: keep everything from its start.
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

bool is_blank(std::string_view text) noexcept { return text::trim(text).empty(); }

bool is_fence(std::string_view line) noexcept {
  const std::string_view rest = trim_start(line);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// Quotes need not pair up: `"'a'` gives `a`, and text made only of quotes becomes empty.
std::string_view strip_quotes(std::string_view text) noexcept {
  const auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tolvar::knowledge
