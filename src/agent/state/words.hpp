#pragma once

// Plain word-table helpers over UTF-8 text (no regular expressions).

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::agent::state {

// Unicode White_Space.
bool is_white_space(char32_t c) noexcept;

// An ASCII letter or digit (a byte of a multi-byte character is neither).
constexpr bool is_ascii_alnum(char32_t c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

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

// Appends `word` unless the list already holds it, so a list keeps each word once.
inline void add_once(std::vector<std::string>& words, std::string word) {
  if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
}

}  // namespace tolvar::agent::state
