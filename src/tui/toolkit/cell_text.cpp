/*
 * Makes arbitrary bytes fit for terminal cells and measures them in columns. Input that is not
 * valid UTF-8 is rejected or decoded lossily before the loops walk it by code point to filter
 * control characters or add up widths. graphemes() expects text already made printable and cuts it
 * with a clone of one shared ICU iterator, giving each cluster a width summed from char_width().
 * Where plain ASCII is tested for, it skips that work, since bytes, characters and columns
 * coincide there.
 */
#include "tui/toolkit/cell_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <utf8proc.h>

#include <algorithm>
#include <memory>

#include "core/error.hpp"
#include "core/text.hpp"

namespace tolvar::tui::toolkit {

namespace {

bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_plain_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Stops adding once two columns are reached, so a long emoji sequence stays at 2. An "e" followed
// by U+0301 gives 1 + 0 = 1; two wide emoji joined by U+200D reach 2 at the first.
std::uint8_t cluster_width(std::string_view cluster) noexcept {
  int width = 0;
  std::size_t pos = 0;
  while (pos < cluster.size() && width < 2) width += char_width(text::next_code_point(cluster, pos));
  return static_cast<std::uint8_t>(std::min(width, 2));
}

// One character-break iterator built at first use and only cloned after:
// building one loads the rules, a clone is cheap, and clones never share state.
const icu::BreakIterator& break_prototype() {
  // If the initialiser throws, the static stays unset and the next call tries again.
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) throw Error("Unicode grapheme data unavailable");
    return it;
  }();
  return *prototype;
}

// utext_openUTF8 allocates the UText when it is given null, so utext_close must release it, also
// when a later step throws.
struct UTextCloser {
  void operator()(UText* text) const noexcept { utext_close(text); }
};

}  // namespace

bool is_printable_text(std::string_view text) noexcept {
  if (is_plain_ascii(text)) return true;
  if (!text::is_valid_utf8(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_control(text::next_code_point(text, pos))) return false;
  }
  return true;
}

std::string printable_text(std::string_view text) {
  if (is_printable_text(text)) return std::string(text);
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::string out;
  // Each step appends at most the bytes it read (a tab is one byte in, one space out), so this
  // reserve suffices.
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(valid, pos);
    if (cp == U'\t') out += ' ';
    else if (!is_control(cp)) out.append(valid, start, pos - start);
  }
  return out;
}

std::string printable_lines(std::string_view text) {
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(valid, pos);
    if (cp == U'\n' || cp == U'\t' || !is_control(cp)) out.append(valid, start, pos - start);
  }
  return out;
}

int char_width(char32_t cp) noexcept {
  if (is_control(cp)) return 0;
  if (cp < 0x7F) return 1;
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  return std::clamp(width, 0, 2);
}

// Sums characters without the per-cluster cap: two wide emoji joined by U+200D count 4 here but 2
// in graphemes().
std::size_t display_width(std::string_view text) {
  if (is_plain_ascii(text)) return text.size();
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) width += static_cast<std::size_t>(char_width(text::next_code_point(valid, pos)));
  return width;
}

// The returned views point into the storage behind `printable`, which must outlive them unchanged.
std::vector<Grapheme> graphemes(std::string_view printable) {
  std::vector<Grapheme> out;
  if (printable.empty()) return out;
  // Printable ASCII never forms a cluster of more than one character (the
  // only ASCII cluster, CR LF, is not printable).
  if (is_plain_ascii(printable)) {
    out.reserve(printable.size());
    for (std::size_t i = 0; i < printable.size(); ++i) out.push_back(Grapheme{printable.substr(i, 1), 1});
    return out;
  }
  std::unique_ptr<icu::BreakIterator> breaks(break_prototype().clone());
  if (!breaks) throw Error("cannot segment text into graphemes");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, printable.data(), static_cast<int64_t>(printable.size()), &status));
  if (U_FAILURE(status)) throw Error("cannot segment text into graphemes");
  breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) throw Error("cannot segment text into graphemes");
  // Boundaries are byte offsets into the UTF-8 text.
  std::int32_t start = breaks->first();
  // Each pair of neighbouring boundaries encloses one cluster. For "e", U+0301, "x" the boundaries
  // are 0, 3 and 4, giving a three-byte cluster and a one-byte one.
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    const std::string_view cluster =
        printable.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    out.push_back(Grapheme{cluster, cluster_width(cluster)});
  }
  return out;
}

}  // namespace tolvar::tui::toolkit
