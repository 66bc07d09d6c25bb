#include "governance/scan_util.hpp"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>

#include "core/cpu_features.hpp"
#include "core/text.hpp"
#include "governance/blanking.hpp"
#include "governance/path_facts.hpp"
#include "governance/scan_text.hpp"

namespace tolvar::governance::detail {

std::string extension_of(std::string_view path) { return PathFacts::Lease(path)->extension(); }

bool has_extension(std::string_view path, Words allowed) {
  return ext_in(PathFacts::Lease(path)->extension(), allowed);
}

bool ext_in(std::string_view ext, Needles allowed) { return ext_in(ext, Words(allowed.begin(), allowed.size())); }

bool ext_in(std::string_view ext, Words allowed) {
  if (ext.empty()) return false;
  for (auto a : allowed)
    if (ext == a) return true;
  return false;
}

std::string_view file_name_of(std::string_view path) {
  // A view of the caller's path, which outlives the facts' lease.
  const PathFacts::Lease facts(path);
  return facts->name().empty() ? std::string_view() : path.substr(facts->name_at());
}

namespace {

// Texts this long of the scan in progress first ask its filter.
constexpr std::size_t kFilteredSize = 128;

#if defined(__SSE2__)
// The first place of `mask` (bit i: place at + i, where the needle's first
// and last bytes match) where the rest of the needle matches too.
std::size_t first_whole(const char* hay, std::size_t at, unsigned mask, std::string_view needle) {
  for (; mask != 0; mask &= mask - 1) {
    const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
    if (std::memcmp(hay + at + bit + 1, needle.data() + 1, needle.size() - 2) == 0) return at + bit;
  }
  return std::string_view::npos;
}

// Where `needle` (two bytes or more) first starts in `hay`, sixteen places at
// a time: a place is compared whole only where the needle's first and last
// bytes both match. glibc's memmem takes a byte or two per step, and the
// first-byte scan of string_view stops at every common letter; this is the
// search the checks' short needles over source text spend most on. The
// places after the last whole step are one more step that ends where the
// text ends, the places already tried masked off.
std::size_t sixteen_at_once_find(const char* hay, std::size_t size, std::string_view needle) {
  const std::size_t last = needle.size() - 1;
  if (size < last + 16) {
    for (std::size_t at = 0; at + last < size; ++at)
      if (hay[at] == needle.front() && std::memcmp(hay + at + 1, needle.data() + 1, last) == 0) return at;
    return std::string_view::npos;
  }
  const __m128i first_byte = _mm_set1_epi8(needle.front());
  const __m128i last_byte = _mm_set1_epi8(needle.back());
  const auto candidates = [&](std::size_t at) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + last));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first_byte), _mm_cmpeq_epi8(ends, last_byte))));
  };
  const std::size_t final_step = size - last - 16;
  std::size_t at = 0;
  for (; at <= final_step; at += 16)
    if (const std::size_t found = first_whole(hay, at, candidates(at), needle); found != std::string_view::npos)
      return found;
  // Here final_step < at < final_step + 16: the last places not yet tried.
  if (at + last >= size) return std::string_view::npos;
  return first_whole(hay, final_step, candidates(final_step) & (~0U << (at - final_step)), needle);
}
#endif

#if defined(__x86_64__)
// The candidates of the thirty-two places from `at` (see first_whole).
__attribute__((target("avx2"))) unsigned thirty_two_candidates(const char* hay, std::size_t at, std::size_t last,
                                                               __m256i first_byte, __m256i last_byte) {
  const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + at));
  const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + at + last));
  return static_cast<unsigned>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(starts, first_byte), _mm256_cmpeq_epi8(ends, last_byte))));
}

// The same search thirty-two places at a time, where the processor has
// AVX2; a text too short for one step is left to the sixteen-wide search.
__attribute__((target("avx2"))) std::size_t thirty_two_at_once_find(const char* hay, std::size_t size,
                                                                    std::string_view needle) {
  const std::size_t last = needle.size() - 1;
  if (size < last + 32) return sixteen_at_once_find(hay, size, needle);
  const __m256i first_byte = _mm256_set1_epi8(needle.front());
  const __m256i last_byte = _mm256_set1_epi8(needle.back());
  const std::size_t final_step = size - last - 32;
  std::size_t at = 0;
  for (; at <= final_step; at += 32) {
    const unsigned mask = thirty_two_candidates(hay, at, last, first_byte, last_byte);
    if (const std::size_t found = first_whole(hay, at, mask, needle); found != std::string_view::npos) return found;
  }
  // Here final_step < at < final_step + 32: the last places not yet tried.
  if (at + last >= size) return std::string_view::npos;
  const unsigned mask = thirty_two_candidates(hay, final_step, last, first_byte, last_byte);
  return first_whole(hay, final_step, mask & (~0U << (at - final_step)), needle);
}
#endif

// The search itself, for a needle the filter let through (or never asked).
std::size_t plain_find(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t rest = hay.size() - from;
#if defined(__SSE2__)
  if (needle.size() >= 2 && rest >= 32) {
#if defined(__x86_64__)
    const std::size_t at = rest >= 64 && cpu::has_avx2() ? thirty_two_at_once_find(hay.data() + from, rest, needle)
                                                         : sixteen_at_once_find(hay.data() + from, rest, needle);
#else
    const std::size_t at = sixteen_at_once_find(hay.data() + from, rest, needle);
#endif
    return at == std::string_view::npos ? at : from + at;
  }
#endif
  // memmem's set-up cost only pays off on long texts; lines take the plain search.
  if (rest < 512) return hay.find(needle, from);
  const void* at = memmem(hay.data() + from, rest, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
}

// The filter of the scan in progress that answers for `hay`, where one is asked.
ScanText::FilterFor filter_for(std::string_view hay) {
  ScanText* scan = hay.size() >= kFilteredSize ? active_scan() : nullptr;
  return scan != nullptr ? scan->filter_for(hay) : ScanText::FilterFor{};
}

// Whether `needle` occurs in `hay`, asking `filter` first.
bool holds(std::string_view hay, std::string_view needle, const ScanText::FilterFor& filter) {
  if (needle.empty()) return true;
  if (hay.size() < needle.size()) return false;
  if (!filter.may_contain(needle)) return false;
  return plain_find(hay, needle, 0) != std::string_view::npos;
}

}  // namespace

std::size_t find(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const std::size_t rest = hay.size() - from;
  if (rest < needle.size()) return std::string_view::npos;
  // Long texts of the scan in progress first ask its filter, which rules out
  // most needles without a search. A search that goes on from an earlier
  // one (`from` past the start) is for a needle found already: the filter
  // would let it through again.
  if (from == 0 && rest >= kFilteredSize) {
    if (ScanText* scan = active_scan(); scan != nullptr && !scan->may_contain(hay.substr(from), needle))
      return std::string_view::npos;
  }
  return plain_find(hay, needle, from);
}

bool contains_any(std::string_view hay, Needles needles) {
  return contains_any(hay, Words(needles.begin(), needles.size()));
}

bool may_occur(std::string_view hay, std::string_view needle) { return filter_for(hay).may_contain(needle); }

// The lists below find the filter once for all their needles.
bool contains_any(std::string_view hay, Words needles) {
  const ScanText::FilterFor filter = filter_for(hay);
  for (auto n : needles)
    if (holds(hay, n, filter)) return true;
  return false;
}

std::string_view first_contained(std::string_view hay, Needles needles) {
  const ScanText::FilterFor filter = filter_for(hay);
  for (auto n : needles)
    if (holds(hay, n, filter)) return n;
  return {};
}

std::vector<std::string_view> needles_within(std::string_view hay, Words needles) {
  const ScanText::FilterFor filter = filter_for(hay);
  std::vector<std::string_view> within;
  for (auto n : needles)
    if (holds(hay, n, filter)) within.push_back(n);
  return within;
}

bool starts_with_any(std::string_view text, Words prefixes) {
  for (auto p : prefixes)
    if (text.starts_with(p)) return true;
  return false;
}

std::size_t count_occurrences(std::string_view hay, std::string_view needle, std::size_t limit) {
  if (needle.empty()) return 0;
  std::size_t n = 0;
  std::size_t pos = 0;
  while (n < limit && (pos = find(hay, needle, pos)) != std::string_view::npos) {
    ++n;
    pos += needle.size();
  }
  return n;
}

namespace {

// Branch-free so the compiler vectorises it: the checks fold whole files often.
void fold_ascii_bytes(const char* in, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    out[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
}

#if defined(__x86_64__)
// Thirty-two bytes a step where the processor has AVX2 (the compiler's own
// vectorising stops at SSE2 for the baseline). Shifting 'A'..'Z' to the
// lowest signed bytes makes them the only ones below -128 + 26; any other
// byte, a multi-byte character's included, is left as it is.
__attribute__((target("avx2"))) std::size_t fold_ascii_32_at_once(const char* in, char* out, std::size_t n) {
  const __m256i shift = _mm256_set1_epi8(static_cast<char>(0x80 - 'A'));
  const __m256i past_z = _mm256_set1_epi8(static_cast<char>(-128 + 26));
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i upper = _mm256_cmpgt_epi8(past_z, _mm256_add_epi8(c, shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi8(c, _mm256_and_si256(upper, case_bit)));
  }
  return i;
}
#endif

void fold_ascii(const char* in, char* out, std::size_t n) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (n >= 32 && cpu::has_avx2()) done = fold_ascii_32_at_once(in, out, n);
#endif
  fold_ascii_bytes(in + done, out + done, n - done);
}

}  // namespace

std::string lower(std::string_view text) {
  // A copy folded in place: no zero-filled buffer written twice.
  std::string out(text);
  lower_in_place(out);
  return out;
}

void lower_in_place(std::string& text) { fold_ascii(text.data(), text.data(), text.size()); }

namespace {

bool contains_folded_plain(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  const auto folded_at = [&](std::size_t start) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[start + i]);
      if (static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0)) != needle[i]) return false;
    }
    return true;
  };
  // Candidates come from memchr on a byte whose case never varies, or on
  // both cases of the first letter when the needle is all letters.
  const std::size_t anchor = needle.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
  if (anchor != std::string_view::npos) {
    for (std::size_t at = text.find(needle[anchor], anchor); at != std::string_view::npos;
         at = text.find(needle[anchor], at + 1)) {
      const std::size_t start = at - anchor;
      if (start + needle.size() > text.size()) return false;
      if (folded_at(start)) return true;
    }
    return false;
  }
  const char lower_first = needle.front();
  const char upper_first = static_cast<char>(lower_first - 32);
  std::size_t next_lower = text.find(lower_first);
  std::size_t next_upper = text.find(upper_first);
  while (next_lower != std::string_view::npos || next_upper != std::string_view::npos) {
    const std::size_t start = std::min(next_lower, next_upper);
    if (start + needle.size() > text.size()) return false;
    if (folded_at(start)) return true;
    if (start == next_lower) next_lower = text.find(lower_first, start + 1);
    else next_upper = text.find(upper_first, start + 1);
  }
  return false;
}

}  // namespace

bool contains_folded(std::string_view text, std::string_view needle) {
  // The scan's own text is answered from its lowered copy and that copy's
  // filter, which rules most needles out without a search.
  if (ScanText* scan = active_scan(); scan != nullptr && text.size() >= kFilteredSize && text.data() == scan->content().data() &&
                                      text.size() == scan->content().size())
    return contains(scan->lowered().view(), needle);
  return contains_folded_plain(text, needle);
}

namespace {
// The letters outside ASCII that a case-blind match takes for ASCII ones:
// the long s (U+017F) and the Kelvin sign (U+212A), in UTF-8.
constexpr std::string_view kLongS = "\xC5\xBF";
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
}  // namespace

bool may_hold_any_folded(std::string_view lowered, Words required) {
  return contains_any(lowered, required) || holds_ascii_folding_letter(lowered);
}

bool holds_ascii_folding_letter(std::string_view text) { return contains(text, kLongS) || contains(text, kKelvinSign); }

FoldedWords::FoldedWords(std::string_view lowered_text, Words required)
    : present_(needles_within(lowered_text, required)), folding_letters_(holds_ascii_folding_letter(lowered_text)) {
  line_needles_ = present_;
  if (folding_letters_) line_needles_.insert(line_needles_.end(), {kLongS, kKelvinSign});
}

LinesHolding FoldedWords::lines(std::string_view text, std::string_view lowered_text) const {
  return LinesHolding(text, lowered_text, line_needles_);
}

bool FoldedWords::in_line(std::string_view lowered_line) const {
  for (std::string_view word : present_)
    if (contains(lowered_line, word)) return true;
  return folding_letters_ && holds_ascii_folding_letter(lowered_line);
}

namespace {

bool all_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
#if defined(__SSE2__)
  for (; n >= 64; p += 64, n -= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) return false;
  }
#endif
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

struct Pin {
  const char* data = nullptr;
  std::size_t size = 0;
  signed char ascii = -1;  // unknown until asked
  signed char utf8 = -1;   // likewise
};

thread_local Pin t_pin;

bool is_pinned(std::string_view text) { return t_pin.data != nullptr && text.data() == t_pin.data && text.size() == t_pin.size; }

}  // namespace

PinnedText::PinnedText(std::string_view text)
    : previous_data_(t_pin.data), previous_size_(t_pin.size), previous_ascii_(t_pin.ascii),
      previous_utf8_(t_pin.utf8) {
  if (is_pinned(text)) return;
  t_pin = Pin{text.data(), text.size(), -1, -1};
}

PinnedText::~PinnedText() { t_pin = Pin{previous_data_, previous_size_, previous_ascii_, previous_utf8_}; }

bool is_ascii(std::string_view text) {
  if (!is_pinned(text)) return all_ascii(text);
  if (t_pin.ascii < 0) t_pin.ascii = all_ascii(text) ? 1 : 0;
  return t_pin.ascii == 1;
}

bool is_well_formed_utf8(std::string_view text) {
  if (!is_pinned(text)) return text::is_valid_utf8(text);
  if (t_pin.utf8 < 0) t_pin.utf8 = t_pin.ascii == 1 || text::is_valid_utf8(text) ? 1 : 0;
  return t_pin.utf8 == 1;
}

void lower_into(std::string& out, std::string_view text) {
  out.resize(text.size());
  fold_ascii(text.data(), out.data(), text.size());
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decode_at(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

char32_t char_before(std::string_view s, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = pos - 1;
  int steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  std::size_t p = start;
  char32_t c = decode_at(s, p);
  return p == pos ? c : 0xFFFD;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    char32_t c = char_before(text, end);
    if (!is_white_space(c)) break;
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    end = start;
  }
  return text.substr(0, end);
}

bool is_comment_line(std::string_view line, Words prefixes) { return starts_with_any(trim_start(line), prefixes); }

bool is_test_source_path(std::string_view path) {
  const PathFacts::Lease facts(path);
  if (facts->has_folder({"test", "tests", "__tests__", "spec"})) return true;
  const std::string_view name = facts->lower_name();
  if (contains_any(name, {".test.", ".spec."})) return true;
  if (name.starts_with("test_") && name.ends_with(".py")) return true;
  return name.ends_with("_test.py") || name.ends_with("_test.go");
}

bool is_startup_notice(std::string_view lowered_line) {
  return contains_any(lowered_line, {"listening on", "listening at", "serving on", "serving at", "running on",
                                     "running at", "started on", "started at", "server started", "server is running",
                                     "http://localhost", "http://127.0.0.1", "http://0.0.0.0"});
}

LinesHolding::LinesHolding(std::string_view text, std::string_view lowered, Words needles)
    : text_(text), lowered_(lowered), needles_(needles) {
  found_.reserve(needles.size());
  for (std::string_view needle : needles) found_.push_back(find(lowered_, needle));
}

bool LinesHolding::next(std::string_view& line, std::string_view& lowered_line) {
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i < needles_.size(); ++i) {
    if (found_[i] != std::string_view::npos && found_[i] < pos_) found_[i] = find(lowered_, needles_[i], pos_);
    first = std::min(first, found_[i]);
  }
  if (first == std::string_view::npos) return false;
  const std::size_t newline_before = lowered_.rfind('\n', first);
  const std::size_t start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
  const std::size_t newline = text_.find('\n', first);
  std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
  if (newline != std::string_view::npos && end > start && text_[end - 1] == '\r') --end;
  line = text_.substr(start, end - start);
  lowered_line = lowered_.substr(start, end - start);
  pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
  return true;
}

std::string_view LineScratch::lower(std::string_view line) {
  if (scanned_.empty()) {
    if (ScanText* scan = active_scan(); scan != nullptr && lies_within(line, scan->content())) {
      scanned_ = scan->content();
      scanned_lowered_ = scan->lowered();
    }
  }
  if (lies_within(line, scanned_))
    return scanned_lowered_.view().substr(static_cast<std::size_t>(line.data() - scanned_.data()), line.size());
  lower_into(lowered_, line);
  return lowered_;
}

std::string_view LineScratch::blank(std::string_view line) {
  // Only quotes open literals: a line without one is its own blanked form.
  if (line.find_first_of("\"'") == std::string_view::npos) return line;
  blank_string_literals_into(blanked_, line);
  return blanked_;
}

void LabelList::add(std::string_view label) {
  for (const auto& l : labels_)
    if (l == label) return;
  labels_.emplace_back(label);
}

std::string LabelList::join(std::string_view separator) const {
  std::string out;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (i > 0) out += separator;
    out += labels_[i];
  }
  return out;
}

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (auto p : pieces) total += p.size();
  std::string out;
  out.reserve(total);
  for (auto p : pieces) out += p;
  return out;
}

bool is_alpha_or_numeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_upper_case(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

}  // namespace tolvar::governance::detail
