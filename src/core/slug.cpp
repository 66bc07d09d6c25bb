/*
 * Builds the slug in two passes: first each code point that is not alphanumeric, '-', '.' or '_'
 * becomes one '_', then each pair of dots does.
 */
#include "core/slug.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tolvar {

namespace {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string sanitize_slug(std::string_view raw) {
  const std::string input = text::is_valid_utf8(raw) ? std::string(raw) : text::decode_utf8_lossy(raw);
  std::string mapped;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(input, pos);
    if (c == U'-' || c == U'.' || c == U'_' || is_alphanumeric(c)) mapped.append(input, start, pos - start);
    else mapped.push_back('_');
  }
  std::string out;
  for (std::size_t i = 0; i < mapped.size();) {
    // Pairs are taken from the left, so "a...b" gives "a_.b" and no two dots stay adjacent.
    if (mapped.compare(i, 2, "..") == 0) {
      out.push_back('_');
      i += 2;
    } else {
      out.push_back(mapped[i++]);
    }
  }
  // Also true when out is empty; "..." has become "_." and ends here too.
  if (out.find_first_not_of("_.") == std::string::npos) return "project";
  return out;
}

}  // namespace tolvar
