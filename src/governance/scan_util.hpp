#pragma once

// Small text helpers shared by the governance checks: extensions, file names,
// line walking, plain needle tests and label lists. All case folding here is
// ASCII-only, so it never changes byte lengths.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "governance/rule_gate.hpp"
#include "governance/scan_text.hpp"

namespace tolvar::governance::detail {

// A list written at the call. A list kept at namespace scope is a
// `constexpr std::string_view[]` passed as `Words` instead: the compiler does
// not fold an initializer list's array into constants there, so each would be
// built at every start of the program, on a page of variables of its own.
using Needles = std::initializer_list<std::string_view>;

// Text after the last '.' of the whole path, ASCII lower-cased; empty when the
// path has no '.' or ends with one.
std::string extension_of(std::string_view path);

// ext_in(extension_of(path), allowed), without a copy of the extension.
bool has_extension(std::string_view path, Words allowed);
inline bool has_extension(std::string_view path, Needles allowed) {
  return has_extension(path, Words(allowed.begin(), allowed.size()));
}

// True when `ext` equals one of `allowed`.
bool ext_in(std::string_view ext, Needles allowed);
bool ext_in(std::string_view ext, Words allowed);

// The last path component (after the last '/' or '\'); empty when that
// component is not valid UTF-8.
std::string_view file_name_of(std::string_view path);

// Position of `needle` in `hay` at or after `from`, or npos. The checks
// search large files many times for short needles whose first character is
// common: a text of 32 bytes or more is searched sixteen places at a time.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0);
inline bool contains(std::string_view hay, std::string_view needle) { return find(hay, needle) != std::string_view::npos; }
bool contains_any(std::string_view hay, Needles needles);
bool contains_any(std::string_view hay, Words needles);
// False only when the filter of the scan in progress shows that `needle`
// cannot occur in `hay`: no search is made, so true says nothing more.
bool may_occur(std::string_view hay, std::string_view needle);
// The first needle of the list that `hay` contains, or empty.
std::string_view first_contained(std::string_view hay, Needles needles);
// The needles of the list that `hay` contains, in the list's order. A part
// of `hay` (a line) holds none of the others, so a check that searches
// each line for the list need only search it for these.
std::vector<std::string_view> needles_within(std::string_view hay, Words needles);
inline std::vector<std::string_view> needles_within(std::string_view hay, Needles needles) {
  return needles_within(hay, Words(needles.begin(), needles.size()));
}
bool starts_with_any(std::string_view text, Words prefixes);
inline bool starts_with_any(std::string_view text, Needles prefixes) {
  return starts_with_any(text, Words(prefixes.begin(), prefixes.size()));
}
// True when `word` equals an entry of `table`.
bool one_of(std::string_view word, const auto& table) {
  return std::find(table.begin(), table.end(), word) != table.end();
}
// Non-overlapping occurrences of `needle`, counting stops at `limit`.
std::size_t count_occurrences(std::string_view hay, std::string_view needle,
                              std::size_t limit = static_cast<std::size_t>(-1));

std::string lower(std::string_view text);
void lower_in_place(std::string& text);
// Whether lower(text) contains `needle` (lower case), without making the copy.
bool contains_folded(std::string_view text, std::string_view needle);

// Whether a case-insensitive (Unicode) regular expression could match text
// that lacks all of `required` (lower-case ASCII words, one of which every
// match must contain): only when the text holds a character that folds to an
// ASCII letter, the long s (U+017F) or the Kelvin sign (U+212A).
bool may_hold_any_folded(std::string_view lowered, Words required);
inline bool may_hold_any_folded(std::string_view lowered, Needles required) {
  return may_hold_any_folded(lowered, Words(required.begin(), required.size()));
}
// Whether the text holds a character that such an expression takes for an
// ASCII letter: the long s (U+017F) or the Kelvin sign (U+212A).
bool holds_ascii_folding_letter(std::string_view text);

class LinesHolding;

// may_hold_any_folded for the lines of one lowered text: the required words
// are narrowed once to those the whole text holds, so each line is searched
// for only these (a line holds nothing its text lacks).
class FoldedWords {
 public:
  FoldedWords(std::string_view lowered_text, Words required);
  FoldedWords(std::string_view lowered_text, Needles required)
      : FoldedWords(lowered_text, Words(required.begin(), required.size())) {}
  // may_hold_any_folded(lowered_text, required).
  bool in_text() const { return !present_.empty() || folding_letters_; }
  // may_hold_any_folded(lowered_line, required), for a line of the text.
  bool in_line(std::string_view lowered_line) const;
  // The lines of `text` for which in_line holds, in order and cut as
  // for_each_line cuts them; `lowered_text` is `text` lowered, the text this
  // was made from. Both must outlive the lines, and this the LinesHolding.
  LinesHolding lines(std::string_view text, std::string_view lowered_text) const;

 private:
  std::vector<std::string_view> present_;
  std::vector<std::string_view> line_needles_;  // present_, and the folding letters when the text holds one
  bool folding_letters_ = false;
};
// Whether every byte of the text is ASCII, sixty-four bytes at a time; the
// answer for a pinned text is found once.
bool is_ascii(std::string_view text);
// Whether the text is well-formed UTF-8; the answer for a pinned text is
// found once (and at no cost for a text known to be ASCII).
bool is_well_formed_utf8(std::string_view text);

// Pins a text for its lifetime, which the caller keeps unchanged meanwhile
// (the rule table's driver pins the text it judges): questions several
// checks ask of the whole text are answered once. Pins nest.
class PinnedText {
 public:
  explicit PinnedText(std::string_view text);
  ~PinnedText();
  PinnedText(const PinnedText&) = delete;
  PinnedText& operator=(const PinnedText&) = delete;

 private:
  const char* previous_data_;
  std::size_t previous_size_;
  signed char previous_ascii_;
  signed char previous_utf8_;
};

// Reusable-buffer forms for per-line work: `out` keeps its capacity between lines.
void lower_into(std::string& out, std::string_view text);

// ASCII letters and digits.
inline bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Unicode White_Space.
bool is_white_space(char32_t c);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim_both(std::string_view text) { return trim_end(trim_start(text)); }

// Lines cut at "\n", a "\r" right before it dropped.
using text::for_each_line;
using text::split_lines;

// True when the line, after its leading white space, begins with a prefix.
bool is_comment_line(std::string_view line, Words prefixes);
inline bool is_comment_line(std::string_view line, Needles prefixes) {
  return is_comment_line(line, Words(prefixes.begin(), prefixes.size()));
}

// Whether a path names a test file: under a `test`, `tests`, `__tests__` or
// `spec` folder, or named like one (`*.test.*`, `*.spec.*`, `test_*.py`,
// `*_test.py`, `*_test.go`). Tests exercise the code; they are not what it ships.
bool is_test_source_path(std::string_view path);

// Whether a lower-cased line announces where a server listens ("listening on
// …", "serving at http://localhost:…"): the one line a server prints on
// purpose when it starts, not leftover debugging or application logging.
bool is_startup_notice(std::string_view lowered_line);

// The lines of a text whose lowered form holds one of `needles` (lower
// case, none holding a line break), in order and cut as for_each_line cuts
// them, each with its lowered form (`lowered` is the text lowered byte for
// byte). The whole lowered text is searched once per needle instead of every
// line for every needle, which is what a check that reads only the lines
// holding a call spends most on.
class LinesHolding {
 public:
  LinesHolding(std::string_view text, std::string_view lowered, Words needles);
  // The next such line; false once there is none.
  bool next(std::string_view& line, std::string_view& lowered_line);

 private:
  std::string_view text_;
  std::string_view lowered_;
  Words needles_;
  std::vector<std::size_t> found_;  // each needle's next place at or after pos_, or npos
  std::size_t pos_ = 0;             // the start of the first line not yet given
};

// Per-call scratch for line-by-line checks: the lower-cased and the
// string-blanked form of the current line. A line of the scan in progress is
// lowered already in the scan's shared copy (kept alive here while in use);
// a line without quotes is its own blanked form; other lines are copied into
// buffers reused from line to line.
class LineScratch {
 public:
  std::string_view lower(std::string_view line);
  std::string_view blank(std::string_view line);

 private:
  std::string lowered_;
  std::string blanked_;
  std::string_view scanned_;     // the content whose lowered copy is pinned
  SharedText scanned_lowered_ = SharedText::borrowed({});
};

// "s" unless n == 1.
inline const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Distinct labels in the order first added.
class LabelList {
 public:
  void add(std::string_view label);
  bool empty() const { return labels_.empty(); }
  std::size_t size() const { return labels_.size(); }
  const std::vector<std::string>& items() const { return labels_; }
  std::string join(std::string_view separator) const;

 private:
  std::vector<std::string> labels_;
};

// Concatenates pieces into one message.
std::string cat(std::initializer_list<std::string_view> pieces);

// Decodes the character that ends right before byte `pos` (U+FFFD on bad UTF-8, 0 at the start).
char32_t char_before(std::string_view text, std::size_t pos);
// Decodes the character starting at byte `pos` and advances `pos` (U+FFFD on bad UTF-8).
char32_t decode_at(std::string_view text, std::size_t& pos);

// Calls `visit(word)` for each run of characters between Unicode white space, in order.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
  std::string_view rest = text;
  while (!rest.empty()) {
    rest = trim_start(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size()) {
      std::size_t next = end;
      if (is_white_space(decode_at(rest, next))) break;
      end = next;
    }
    visit(rest.substr(0, end));
    rest.remove_prefix(end);
  }
}

// Unicode Alphabetic or numeric (ICU), and upper case.
bool is_alpha_or_numeric(char32_t c);
bool is_upper_case(char32_t c);

}  // namespace tolvar::governance::detail
