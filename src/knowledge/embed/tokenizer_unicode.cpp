/*
 * Converts between UTF-8 and code points, classifies characters, and lower-cases, normalises and
 * segments text, leaving most Unicode decisions to ICU. The functions share no state and may be
 * called in any order. Normalising and lower-casing beyond ASCII go through UTF-16 and back, while
 * segmentation reads the UTF-8 in place so that its results can be views of the input. Normalising
 * and segmenting throw when ICU's data cannot be had; lower-casing keeps a character it cannot
 * map.
 */
#include "knowledge/embed/tokenizer_unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <memory>

#include "core/error.hpp"
#include "core/text.hpp"

namespace tolvar::knowledge::embed::detail {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(text::next_code_point(text, pos));
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) text::append_utf8(out, c);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Symbols are not punctuation here: "$" and "+" are refused, though `is_ascii_punctuation` accepts
// both.
bool is_punctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)) != 0; }

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Wider than decimal digits: the Roman numeral "Ⅷ" and the fraction "½" count too.
bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_nonspacing_mark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

bool is_other(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
         type == U_SURROGATE;
}

bool is_word_char(char32_t c) {
  return c == '_' || u_isUAlphabetic(static_cast<UChar32>(c)) != 0 || is_numeric(c);
}

std::string lowercase_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = text::next_code_point(text, pos);
    // ASCII needs no ICU call; only "A" to "Z" change.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      continue;
    }
    // One character alone: its full lower-case mapping without the context
    // rules (a lone capital sigma becomes the medial sigma).
    UChar source[2];
    int32_t source_length = 0;
    // Writes one UTF-16 unit, or a surrogate pair above U+FFFF, so two units are enough: U+10400
    // becomes D801 DC00.
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root rules, so the result does not vary with the user's
    // language. One character may grow: "İ" becomes "i" and a combining dot above.
    const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    // A mapping too long for the buffer reports an error, and the character is then kept as it
    // was. Exactly 8 units only raise a warning about the missing terminator, which is why the
    // length is passed on below.
    if (U_FAILURE(status) || length > 8) {
      text::append_utf8(out, c);
      continue;
    }
    icu::UnicodeString(lowered, length).toUTF8String(out);
  }
  return out;
}

std::string normalize_form(std::string_view text, NormalForm form) {
  UErrorCode status = U_ZERO_ERROR;
  // These instances belong to ICU and must not be deleted.
  const icu::Normalizer2* normalizer = nullptr;
  switch (form) {
    case NormalForm::nfc: normalizer = icu::Normalizer2::getNFCInstance(status); break;
    case NormalForm::nfd: normalizer = icu::Normalizer2::getNFDInstance(status); break;
    case NormalForm::nfkc: normalizer = icu::Normalizer2::getNFKCInstance(status); break;
    case NormalForm::nfkd: normalizer = icu::Normalizer2::getNFKDInstance(status); break;
  }
  if (U_FAILURE(status) || normalizer == nullptr) throw Error("Unicode normalisation data unavailable");
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // NFC joins "e" and a combining acute into "é", and NFD splits them; the K forms also replace
  // compatibility characters, such as the ligature "ﬁ" by "fi".
  const icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) throw Error("Unicode normalisation failed");
  std::string out;
  result.toUTF8String(out);
  return out;
}

// The views point into `text`, so the caller must keep its bytes alive and unchanged while using
// them.
std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // An iterator carries its position and text, so each call makes its own rather than sharing one
  // between threads.
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) throw Error("Unicode grapheme data unavailable");
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) throw Error("cannot segment text into graphemes");
  breaks->setText(utext, status);
  // Boundaries are native (byte) indices of the UTF-8 text.
  int32_t start = breaks->first();
  // Each cluster lies between two neighbouring boundaries. For "e", a combining acute and "x" they
  // are 0, 3 and 4, giving slices of 3 bytes and 1 byte.
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  utext_close(utext);
  return out;
}

}  // namespace tolvar::knowledge::embed::detail
