/*
 * Walks the trimmed text one code point at a time, remembering white space as a pending gap and
 * writing a single space only when a visible character follows, so "a \t b" becomes "a b".
 */
#include "runtime/words.hpp"

#include "core/text.hpp"

namespace tolvar::runtime {

std::string join_words(std::string_view input) {
  const std::string owned = text::is_valid_utf8(input) ? std::string(input) : text::decode_utf8_lossy(input);
  const std::string_view line = text::trim(owned);
  std::string out;
  bool gap = false;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t start = pos;
    (void)text::next_code_point(line, pos);
    const std::string_view one = line.substr(start, pos - start);
    if (text::trim(one).empty()) {
      gap = true;
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out += one;
  }
  return out;
}

}  // namespace tolvar::runtime
