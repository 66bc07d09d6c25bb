#pragma once

// Plain word-table helpers over UTF-8 text (no regular expressions).

#include <string_view>
#include <vector>

namespace tolvar::agent::state {

// Unicode White_Space.
bool is_white_space(char32_t c) noexcept;

// The text without trailing / leading Unicode white space.
std::string_view trim_end_ws(std::string_view text) noexcept;
std::string_view trim_start_ws(std::string_view text) noexcept;

// Words separated by runs of Unicode white space.
std::vector<std::string_view> split_ws(std::string_view text);

// The character that starts at byte `pos` (valid UTF-8), or 0 past the end.
char32_t char_at(std::string_view text, std::size_t pos) noexcept;

bool contains(std::string_view text, std::string_view needle) noexcept;

template <class Table>
bool contains_any(std::string_view text, const Table& table) noexcept {
  for (std::string_view entry : table)
    if (contains(text, entry)) return true;
  return false;
}

template <class Table>
bool equals_any(std::string_view text, const Table& table) noexcept {
  for (std::string_view entry : table)
    if (text == entry) return true;
  return false;
}

}  // namespace tolvar::agent::state
