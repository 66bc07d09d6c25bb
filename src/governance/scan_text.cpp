#include "governance/scan_text.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/cpu_features.hpp"
#include "governance/scan_util.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance::detail {
namespace {

// The scan in progress on this thread; set and restored by ScanScope only.
thread_local ScanText* t_active = nullptr;
// The last scan of a small text on this thread, kept by ScanScope for the
// next scope of a byte-identical text.
thread_local std::unique_ptr<ScanText> t_last;

// From this size on a scan keeps one big view at a time.
constexpr std::size_t kLargeText = std::size_t{1} << 20;
// From this size on a filter keeps a byte, not a bit, per pair of bytes.
constexpr std::size_t kBytePerPairText = 65536;

constexpr std::uint32_t kHashFactor = WindowFilter::kHashFactor;

bool same_text(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

constexpr unsigned char fold_byte(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

unsigned pair_at(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

// A short text's pairs are kept by a code of seven bits for each byte, so
// its table is four pages, not the sixteen of every pair: in a process that
// lives a millisecond, each fresh page costs the kernel about as much as
// building the whole table. Every ASCII pair has an entry of its own, so
// line breaks and tabs, which fill source, never pass for punctuation (six
// bits made "\n" the twin of "*"); a byte above ASCII shares its 7-bit
// twin's code, which only makes a false "may", never a false "cannot".
// A byte's code is its low seven bits, and a pair's index is made from the
// two bytes read as one 16-bit value without taking them apart.
constexpr unsigned short_code(unsigned byte) { return byte & 0x7Fu; }
constexpr std::size_t kShortPairs = std::size_t{1} << 14;
unsigned short_pair_of_codes(unsigned first, unsigned second) { return first | second << 7; }
unsigned short_pair_index(unsigned pair) { return (pair & 0x7Fu) | ((pair >> 1) & 0x3F80u); }

// Each byte's code, as it is and lower-cased first: a needle's bytes are
// looked up, not computed, since the filter is asked a few hundred times.
struct ShortCodes {
  std::array<std::uint8_t, 256> plain{};
  std::array<std::uint8_t, 256> folded{};
};
constexpr ShortCodes kShortCodes = [] {
  ShortCodes codes;
  for (unsigned b = 0; b < 256; ++b) {
    codes.plain[b] = static_cast<std::uint8_t>(short_code(b));
    codes.folded[b] = static_cast<std::uint8_t>(short_code(fold_byte(static_cast<unsigned char>(b))));
  }
  return codes;
}();

std::uint32_t quad_at(const unsigned char* p) {
  return pair_at(p) | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

#if defined(__x86_64__)
// The windows of `p` hashed thirty-two at a time where the processor has
// AVX2: four loads one byte apart hold the windows at every place of 32
// bytes, each lane one window, hashed as quad_at's value is; setting each
// window's entry is then a load of its hash and a store of the mark.
// Returns where the caller goes on.
__attribute__((target("avx2"))) std::size_t index_windows_32_at_once(const unsigned char* p, std::size_t n,
                                                                     unsigned shift, std::uint8_t* seen,
                                                                     std::uint8_t mark) {
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(kHashFactor));
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  alignas(32) std::uint32_t hashes[32];
  std::size_t i = 0;
  // Lane k of load j is the window at i + j + 4k; the last load ends at i + 35.
  for (; i + 35 <= n; i += 32) {
    for (unsigned j = 0; j < 4; ++j) {
      const __m256i quads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + j));
      _mm256_store_si256(reinterpret_cast<__m256i*>(hashes + 8 * j),
                         _mm256_srl_epi32(_mm256_mullo_epi32(quads, factor), count));
    }
#pragma GCC unroll 32
    for (unsigned k = 0; k < 32; ++k) seen[hashes[k]] = mark;
  }
  return i;
}
#endif

#if defined(__x86_64__)
// A short text's pair indices thirty-two at a time where the processor has
// AVX2: the 16-bit lanes of a load are the pairs at its even places, those
// of a load a byte on the pairs at its odd places (x86 is little-endian, so
// a lane is first byte | second byte << 8), each made into short_pair_index
// with four operations. Returns where the caller goes on.
__attribute__((target("avx2"))) std::size_t short_pairs_32_at_once(const unsigned char* p, std::size_t n,
                                                                   std::uint8_t* seen, std::uint8_t mark) {
  const __m256i first7 = _mm256_set1_epi16(0x7F);
  const __m256i second7 = _mm256_set1_epi16(0x3F80);
  alignas(32) std::uint16_t index[32];
  std::size_t i = 0;
  for (; i + 33 <= n; i += 32) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       _mm256_or_si256(_mm256_and_si256(even, first7), _mm256_and_si256(_mm256_srli_epi16(even, 1), second7)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index + 16),
                       _mm256_or_si256(_mm256_and_si256(odd, first7), _mm256_and_si256(_mm256_srli_epi16(odd, 1), second7)));
    // Unrolled, a store costs a load and the store itself.
#pragma GCC unroll 32
    for (unsigned k = 0; k < 32; ++k) seen[index[k]] = mark;
  }
  return i;
}
#endif

std::shared_ptr<const std::string> make_buffer(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

bool lies_within(std::string_view part, std::string_view whole) {
  const auto p = reinterpret_cast<std::uintptr_t>(part.data());
  const auto w = reinterpret_cast<std::uintptr_t>(whole.data());
  return !part.empty() && p >= w && p + part.size() <= w + whole.size();
}

WindowFilter::WindowFilter(std::shared_ptr<const std::string> text)
    : pairs_(text->size() >= kBytePerPairText ? std::size_t{65536} : kShortPairs) {
  const std::string_view t = *text;
  // Plain pointers in the loops: they run once per byte of the text.
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  if (t.size() >= kBytePerPairText) {
    // A store per pair, where a bit would cost a read, a shift and a write:
    // worth the larger table once the text is a few pages long. A pair is
    // its two bytes, which the compiler reads as one 16-bit load, so each costs
    // that load and the store (shifting pairs out of a wider load costs a step more).
    std::uint8_t* seen = pairs_.data();
    const std::uint8_t mark = pairs_.mark();
    const std::size_t n = t.size();
#pragma GCC unroll 8
    for (std::size_t i = 0; i + 2 <= n; ++i) seen[pair_at(p + i)] = mark;
  } else {
    // A store per pair, the pairs' indices made sixteen at a time as the
    // AVX2 loop makes them: a bit per pair would cost a read, a shift and a
    // write for each.
    std::uint8_t* seen = pairs_.data();
    const std::uint8_t mark = pairs_.mark();
    const std::size_t n = t.size();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (cpu::has_avx2()) i = short_pairs_32_at_once(p, n, seen, mark);
#endif
#if defined(__SSE2__)
    const __m128i first7 = _mm_set1_epi16(0x7F);
    const __m128i second7 = _mm_set1_epi16(0x3F80);
    const auto index_of = [&](const unsigned char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_or_si128(_mm_and_si128(v, first7), _mm_and_si128(_mm_srli_epi16(v, 1), second7));
    };
    alignas(16) std::uint16_t index[16];
    for (; i + 17 <= n; i += 16) {
      _mm_store_si128(reinterpret_cast<__m128i*>(index), index_of(p + i));
      _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), index_of(p + i + 1));
      for (unsigned k = 0; k < 16; ++k) seen[index[k]] = mark;
    }
#endif
    for (; i + 2 <= n; ++i) seen[short_pair_index(pair_at(p + i))] = mark;
  }
  // The windows are indexed once the pairs have let a needle through, or
  // before the scan lets the text go (see ScanText::release).
  unindexed_ = std::move(text);
}

void WindowFilter::index_now() {
  if (!windows_ && unindexed_) index_windows(*unindexed_);
}

void WindowFilter::index_windows(std::string_view text) {
  const std::size_t n = text.size();
  // Two to four entries per window keep at most half of them set, far fewer
  // in source, which repeats most of its windows; more entries cost more in
  // fresh pages and cache misses than the searches their sparser table saves.
  // Large texts are capped at half a megabyte, which stays in cache while it
  // is built.
  std::size_t entries = 4096;
  while (entries < 2 * n && entries < (std::size_t{1} << 19)) entries <<= 1;
  windows_.emplace(entries);
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(entries));
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* seen = windows_->data();
  const std::uint8_t mark = windows_->mark();
  const unsigned shift = shift_;
  std::size_t i = 0;
#if defined(__x86_64__)
  if (cpu::has_avx2()) i = index_windows_32_at_once(p, n, shift, seen, mark);
#endif
  for (; i + 4 <= n; ++i) seen[(quad_at(p + i) * kHashFactor) >> shift] = mark;
  unindexed_.reset();
}

void WindowFilter::add_pair_at(const unsigned char* p) {
  const unsigned pair = pair_at(p);
  pairs_.set(pairs_.size() == kShortPairs ? short_pair_index(pair) : pair);
}

void WindowFilter::add_window_at(const unsigned char* p) { windows_->set((quad_at(p) * kHashFactor) >> shift_); }

WindowFilter WindowFilter::with_cuts(std::shared_ptr<const std::string> text,
                                     const std::vector<std::size_t>& cuts) const {
  WindowFilter out = *this;
  const auto* p = reinterpret_cast<const unsigned char*>(text->data());
  const std::size_t n = text->size();
  const bool indexed = windows_.has_value();
  for (const std::size_t cut : cuts) {
    // The pair and the windows that start before the cut and end after it.
    if (cut >= 1 && cut + 1 <= n) out.add_pair_at(p + cut - 1);
    if (!indexed) continue;
    for (std::size_t start = cut >= 3 ? cut - 3 : 0; start < cut; ++start)
      if (start + 4 <= n) out.add_window_at(p + start);
  }
  // Windows not indexed yet will be indexed from the new text itself.
  if (!indexed) out.unindexed_ = std::move(text);
  return out;
}

bool WindowFilter::windows_known(std::string_view needle, bool fold, std::size_t from) const {
  for (std::size_t i = from; i + 4 <= needle.size(); ++i)
    if (!has_window(window_at(needle.data() + i, fold))) return false;
  return true;
}

namespace {

// Whether every byte pair of `needle`, each byte mapped by `map`, is one
// `has` knows. A byte of the needle is read once, and the loop is made for
// each kind of table and case, since it runs a few hundred times a scan.
template <class Map, class Has>
bool pairs_known(std::string_view needle, Map map, Has has) {
  const auto* s = reinterpret_cast<const unsigned char*>(needle.data());
  const std::size_t n = needle.size();
  unsigned previous = map(s[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned next = map(s[i]);
    if (!has(previous, next)) return false;
    previous = next;
  }
  return true;
}

template <bool Fold>
bool pairs_known_in(std::string_view needle, const PairTable& pairs) {
  const std::uint8_t* seen = pairs.data();
  const std::uint8_t mark = pairs.mark();
  if (pairs.size() != kShortPairs) {
    return pairs_known(
        needle, [](unsigned char c) -> unsigned { return Fold ? fold_byte(c) : c; },
        [seen, mark](unsigned a, unsigned b) { return seen[a | b << 8] == mark; });
  }
  const std::uint8_t* codes = Fold ? kShortCodes.folded.data() : kShortCodes.plain.data();
  return pairs_known(
      needle, [codes](unsigned char c) -> unsigned { return codes[c]; },
      [seen, mark](unsigned a, unsigned b) { return seen[short_pair_of_codes(a, b)] == mark; });
}

}  // namespace

bool WindowFilter::may_contain_past_first_window(std::string_view needle, bool fold) {
  const std::size_t n = needle.size();
  if (n < 2) return true;
  const auto pairs_known = [&] { return fold ? pairs_known_in<true>(needle, pairs_) : pairs_known_in<false>(needle, pairs_); };
  // Once indexed, a needle's windows rule out far more than its pairs do
  // (most pairs of a source text occur in it): windows first, the first of
  // them asked already by may_contain.
  if (windows_) return (n < 4 || windows_known(needle, fold, 1)) && pairs_known();
  if (!pairs_known()) return false;
  if (n < 4) return true;
  // A needle let through costs a search, and indexing a window a store: the
  // windows are indexed at the first needle the pairs let through, whatever
  // the text's size.
  index_windows(*unindexed_);
  return windows_known(needle, fold, 0);
}

SharedText SharedText::owned(std::string text) { return shared(make_buffer(std::move(text))); }

SharedText SharedText::shared(std::shared_ptr<const std::string> buffer) {
  const std::string_view view = *buffer;
  return SharedText(std::move(buffer), view);
}

WindowFilter* ScanText::Filtered::built(const std::shared_ptr<const std::string>& text) {
  if (!filter) filter = std::make_unique<WindowFilter>(text);
  return filter.get();
}

ScanText::ScanText(std::string_view content, Searches searches)
    : content_(content), filtered_(searches == Searches::many) {}

bool ScanText::large() const { return content_.size() >= kLargeText; }

void ScanText::release(std::shared_ptr<const std::string>& view, Filtered& filtered) {
  // A filter keeps its text until its windows are indexed: index them now,
  // so the view's memory goes with it.
  if (filtered.filter) filtered.filter->index_now();
  view.reset();
}

SharedText ScanText::lowered() {
  if (!lowered_) {
    if (large()) release(lowered_code_, code_filter_);
    lowered_ = make_buffer(lower(content_));
  }
  return SharedText::shared(lowered_);
}

SharedText ScanText::lowered_code() {
  if (code_is_content_) return lowered();
  if (!lowered_code_) {
    // Comments open with "//" or "/*"; a text without either is its own code text.
    if (!contains(content_, "//") && !contains(content_, "/*")) {
      code_is_content_ = true;
      return lowered();
    }
    // Lower-casing changes no delimiter of the code text, so lowering the
    // code text of the content gives the code text of the lowered content.
    if (large()) release(lowered_, lowered_filter_);
    std::vector<std::size_t> cuts;
    std::string code = code_text(content_, &cuts);
    lower_in_place(code);
    if (code.size() == content_.size()) {
      code_is_content_ = true;
      return lowered();
    }
    lowered_code_ = make_buffer(std::move(code));
    // The code text is the lowered text without its comments: its filter is
    // the lowered text's with the windows across each cut added.
    if (lowered_filter_.filter)
      code_filter_.filter = std::make_unique<WindowFilter>(lowered_filter_.filter->with_cuts(lowered_code_, cuts));
  }
  return SharedText::shared(lowered_code_);
}

bool ScanText::may_contain(std::string_view hay, std::string_view needle) {
  if (!filtered_ || needle.size() < 2) return true;
  return filter_for(hay).may_contain(needle);
}

ScanText::FilterFor ScanText::filter_for(std::string_view hay) {
  if (!filtered_) return {};
  // Most questions are about the lowered copy or the content once their
  // filter exists: answered here, without the set-up of the other cases.
  if (WindowFilter* filter = lowered_filter_.filter.get(); filter != nullptr) {
    if (lowered_ && lies_within(hay, *lowered_)) return {filter, false};
    if (lies_within(hay, content_)) return {filter, true};
  }
  return filter_elsewhere(hay);
}

ScanText::FilterFor ScanText::filter_elsewhere(std::string_view hay) {
  if (lies_within(hay, content_)) {
    // The filter of the lowered copy answers for the content too, with the
    // needle lowered: a needle in the content is lowered in the copy.
    if (!lowered_filter_.filter) lowered();
    return {lowered_filter_.built(lowered_), true};
  }
  if (lowered_ && lies_within(hay, *lowered_)) return {lowered_filter_.built(lowered_), false};
  if (lowered_code_ && lies_within(hay, *lowered_code_)) return {code_filter_.built(lowered_code_), false};
  return {};
}

void ScanText::keep_copy() {
  if (!kept_) kept_ = std::make_unique<const std::string>(content_);
  content_ = *kept_;  // the caller's text may go once the scope ends
}

void ScanText::take_up(std::string_view content, Searches searches) {
  content_ = content;
  filtered_ = filtered_ || searches == Searches::many;
}

ScanScope::ScanScope(std::string_view content, Searches searches, Keep keep) : previous_(t_active), keep_(keep) {
  if (previous_ != nullptr && same_text(previous_->content(), content)) return;
  if (t_last && t_last->judges_copy_of(content)) {
    own_ = std::move(t_last);
    own_->take_up(content, searches);
  } else {
    own_ = std::make_unique<ScanText>(content, searches);
  }
  t_active = own_.get();
}

ScanScope::~ScanScope() {
  t_active = previous_;
  if (!own_ || keep_ == Keep::no || !own_->worth_keeping()) return;
  try {
    own_->keep_copy();
    t_last = std::move(own_);
  } catch (...) {
    // Keeping is only an optimisation; without memory the scan just ends.
  }
}

ScanText* active_scan() { return t_active; }

SharedText lowered(std::string_view content) {
  if (ScanText* scan = t_active; scan != nullptr && same_text(scan->content(), content)) return scan->lowered();
  return SharedText::owned(lower(content));
}

SharedText lowered_code_text(std::string_view content) {
  if (ScanText* scan = t_active; scan != nullptr && same_text(scan->content(), content))
    return scan->lowered_code();
  return SharedText::owned(lower(code_text(content)));
}

}  // namespace tolvar::governance::detail
