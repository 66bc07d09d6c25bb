#pragma once

// What every harness does with libFuzzer's bytes: view them as text, cut
// them into lines or into two parts.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tolvar::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Calls `visit` with every line of `text` (split at "\n"; the last line may
// lack one).
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The text before the first NUL and the text after it (empty when there is none).
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {text, {}};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

}  // namespace tolvar::fuzz
