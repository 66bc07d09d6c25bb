#pragma once

// Character classes and text transforms the tokenizer stages share, with the
// Unicode meaning the tokenizer definitions assume (ICU's character data).

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge::embed::detail {

// The code points of valid UTF-8 text.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

bool is_white_space(char32_t c);        // the White_Space property
bool is_punctuation(char32_t c);        // general categories P*
bool is_ascii_punctuation(char32_t c);  // ASCII graphic characters other than letters and digits
bool is_numeric(char32_t c);            // general categories Nd, Nl, No
bool is_nonspacing_mark(char32_t c);    // general category Mn
bool is_other(char32_t c);              // general categories Cc, Cf, Cn, Co, Cs
bool is_word_char(char32_t c);          // alphabetic, numeric or "_"

// Lower-cases every character on its own (full mappings, no context).
std::string lowercase_chars(std::string_view text);

enum class NormalForm { nfc, nfd, nfkc, nfkd };
std::string normalize_form(std::string_view text, NormalForm form);

// The extended grapheme clusters of valid UTF-8 text, in order.
std::vector<std::string_view> graphemes(std::string_view text);

}  // namespace tolvar::knowledge::embed::detail
