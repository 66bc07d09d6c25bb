#pragma once

// The one tokeniser of the keyword index, shared by the chunks and the
// queries: ASCII words of two or more letters and digits (lower-cased and
// folded to their English stem, so "screens" meets "screen" and "overselling"
// meets "oversell"), and each Chinese, Japanese or Korean character alone and
// paired with the next one. No stop words, no case folding outside ASCII.

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

// The unified ideographs with extension A and the compatibility block,
// hiragana and katakana, and Hangul syllables. Not the supplementary planes,
// full-width forms or CJK punctuation.
bool is_cjk(char32_t c) noexcept;

// The English stem of a lower-case ASCII word (Snowball's English stemmer);
// the word itself when it is longer than 64 bytes or no stemmer is at hand.
// Safe from any thread.
std::string stem_word(std::string_view word);

// The terms of `text`, in text order, duplicates kept. Any code point that is
// neither an ASCII letter or digit nor CJK only separates words. Never fails;
// an ill-formed UTF-8 sequence separates like any other non-word character.
std::vector<std::string> tokenize_text(std::string_view text);

// Every run of three consecutive CJK characters of `text`, overlapping, in
// text order (five in a row give three).
std::vector<std::string> cjk_trigrams(std::string_view text);

}  // namespace tolvar::knowledge
