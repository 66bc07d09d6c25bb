/*
 * Unicode-aware white space tests, trimming and word splitting over UTF-8. The views returned
 * point into the caller's text, which must outlive them.
 */
#include "agent/state/words.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tolvar::agent::state {

bool is_white_space(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim_end_ws(std::string_view text) noexcept { return text::trim_end(text); }

std::string_view trim_start_ws(std::string_view text) noexcept { return text::trim_start(text); }

std::vector<std::string_view> split_ws(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Moves `pos` past the whole character, which is why `start` was saved first. For "ab  c" the
    // space at 2 closes "ab", the one at 3 finds no open word, and "c" opens at 4 and is added
    // after the loop.
    const char32_t c = text::next_code_point(text, pos);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) out.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

// `pos` is a copy, so the caller's position does not move.
char32_t char_at(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  return text::next_code_point(text, pos);
}

bool contains(std::string_view text, std::string_view needle) noexcept {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace tolvar::agent::state
